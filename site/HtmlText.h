#pragma once

#include <string>
#include <string_view>

// A value taken from a page as the page's text means it: the character
// references &amp; &lt; &gt; &quot; &apos; &nbsp; &#NN; and &#xHH; are
// replaced by their characters. A character beyond ASCII is written in
// UTF-8 when the value is UTF-8 (or plain ASCII), else as its Latin-1 byte;
// a reference that cannot be written so, or that names no character (or
// the zero character), is left as it stands.
std::string DecodeCharacterReferences(std::string_view value);

// A site's words as one line of visible text, for a row, a notification, a
// history line and a terminal: control bytes and runs of blanks become one
// blank, none at the ends, and more than `longest` bytes is cut there (never
// inside a UTF-8 character) and ends in "...". Other bytes stay as they
// came: their encoding is the site's.
std::string OneLineOfText(std::string_view text, std::size_t longest);
