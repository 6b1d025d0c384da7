#!/usr/bin/env bash
# Takes a screenshot of the real main window with each kind of ended bid
# (won, lost, refused, not placed, a cut commit confirmed by the page, a
# group of two wins cancelling the third, missed), under Xvfb with openbox,
# against the practice site and its faults. Needs a build (BUILD, default
# build) and the packages xvfb, xauth, openbox and imagemagick. Takes about
# 90 s: the auctions end one after another.
#   tools/ended-bids-screenshot.sh [OUT.png]     (default: docs/ended-bids.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs/ended-bids.png}")
build=$(realpath "${BUILD:-build}")
work=$(mktemp -d)
trap 'kill $site 2>/dev/null || true; rm -rf "$work"' EXIT

# Any free port: the site says which.
"$build/practice-site" --port 0 --auctions 0 --no-other-bidders > "$work/site.out" &
site=$!
sleep 1
port=$(sed -n 's|^practice-site: http://127.0.0.1:\([0-9]*\)/$|\1|p' "$work/site.out")
test -n "$port" || { echo "the practice site did not start" >&2; exit 1; }
add() { curl -s "http://127.0.0.1:$port/control/add?ends_in=$1&title=$2&bid=$3&bidder=$4"; }
fault() { curl -s "http://127.0.0.1:$port/control/fault?item=$1&kind=$2" > /dev/null; }
won=$(add 40 Brass%20telescope 12.00 rival)
lost=$(add 42 Tin%20robot 4.50 rival); fault "$lost" strongrival
refused=$(add 44 Oil%20lamp 60.00 rival)
nokey=$(add 46 Pocket%20watch 3.00 rival); fault "$nokey" nokey
cut=$(add 48 Vinyl%20record 3.00 rival); fault "$cut" cutcommit
lamps="$(add 50 Lamp%20A 2.00 rival) $(add 52 Lamp%20B 2.00 rival) $(add 70 Lamp%20C 2.00 rival)"
missed=$(add 3 Old%20clock 5.00 rival)

cp "$build/quorrel" "$work/"
sed "s/127.0.0.1:8480/127.0.0.1:$port/g" res/servers.xml > "$work/servers.xml"
"$build/tools/account-file" "$work/servers.xml" "$work/account.cfg" sniper secret USA verified
{
  printf '<bids>\r\n<defaults>\r\n<margin>5</margin>\r\n</defaults>\r\n'
  for bid in "$won 25.00" "$lost 30.00" "$refused 20.00" "$nokey 20.00" "$cut 20.00" "$missed 20.00"; do
    set -- $bid
    printf '<bid>\r\n<item>%s</item>\r\n<maxbid>%s</maxbid>\r\n<margin>5</margin>\r\n</bid>\r\n' "$1" "$2"
  done
  for lamp in $lamps; do
    printf '<bid group="Lamps" groupwins="2">\r\n<item>%s</item>\r\n<maxbid>10.00</maxbid>\r\n<margin>5</margin>\r\n</bid>\r\n' "$lamp"
  done
  printf '</bids>\r\n'
} > "$work/bids.xml"
# A Note column wide enough for the whole of each note.
cat > "$work/quorrel.xml" <<'XML'
<quorrel>
<UI>
<window>
<pos>0, 0, 1270, 390</pos>
</window>
</UI>
<columns>
<column>26</column><column>92</column><column>130</column><column>82</column>
<column>60</column><column>90</column><column>60</column><column>50</column>
</columns>
<extras>
<keep_awake>false</keep_awake>
<notifications>false</notifications>
<columns>
<column>560</column>
<column>70</column>
</columns>
</extras>
</quorrel>
XML
sleep 4  # the missed auction ends before the program reads it

HOME="$work" XDG_RUNTIME_DIR="$work" xvfb-run -a -s "-screen 0 1280x400x24" bash -c "
  cd '$work'; openbox & ./quorrel & program=\$!
  sleep 80
  import -window root '$out'
  kill -TERM \$program; wait \$program" > /dev/null 2>&1 || true  # a sanitized build ends with its leak report
test -s "$out" && echo "screenshot: $out"
