#!/usr/bin/env bash
# Takes a screenshot of the real main window once a bid of each kind of
# ending is over: won, lost, refused by the site, not placed, cancelled by
# its group's win, missed while Quorrel was not running, and missed while
# the computer slept. All but the last are played out against the
# practice site; a sleep cannot be made here, so that bid's Note is in the
# bid file as a run that slept through its moment saved it. Needs a release
# build (make build) and the packages xvfb, xauth and imagemagick.
#   tools/outcomes-screenshot.sh [OUT.png]     (default: docs/ended-bids.png)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-docs/ended-bids.png}")
build=$(realpath build)
port=8498
work=$(mktemp -d)
trap 'kill $site 2>/dev/null || true; rm -rf "$work"' EXIT

"$build/practice-site" --port $port --auctions 0 --no-other-bidders > /dev/null &
site=$!
sleep 1
control() { curl -sf "http://127.0.0.1:$port/control/$1"; }
add() { control "add?ends_in=$1&title=$2&bid=$3&bidder=$4"; }
won=$(add 40 Pocket%20watch 5.00 rival)
lost=$(add 42 Teapot 5.00 rival)
control "fault?item=$lost&kind=strongrival" > /dev/null
refused=$(add 44 Vase 60.00 rival)
notplaced=$(add 46 Camera 5.00 rival)
control "fault?item=$notplaced&kind=errorsetup" > /dev/null
lampwon=$(add 36 Brass%20lamp 5.00 rival)
lampcancelled=$(add 3600 Oil%20lamp 5.00 rival)
notrunning=$(add 2 Tin%20robot 4.50 rival)
asleep=$(add 3 Vinyl%20record 8.25 dj)

cp "$build/quorrel" "$work/"
sed "s/127.0.0.1:8480/127.0.0.1:$port/g" res/servers.xml > "$work/servers.xml"
"$build/tools/account-file" "$work/servers.xml" "$work/account.cfg" sniper secret USA verified
{
  printf '<bids>\r\n<defaults>\r\n<margin>20</margin>\r\n</defaults>\r\n'
  for bid in "$won 20.00 5" "$lost 20.00 5" "$refused 50.00 5" "$notplaced 20.00 5" \
             "$lampwon 20.00 5 Lamps" "$lampcancelled 20.00 5 Lamps" "$notrunning 10.00 5"; do
    set -- $bid
    group=${4:+ group=\"$4\"}
    printf '<bid%s>\r\n<item>%s</item>\r\n<maxbid>%s</maxbid>\r\n<margin>%s</margin>\r\n</bid>\r\n' \
      "$group" "$1" "$2" "$3"
  done
  printf '<bid>\r\n<item>%s</item>\r\n<maxbid>12.00</maxbid>\r\n<margin>5</margin>\r\n' "$asleep"
  printf '<note>Missed: the computer was asleep at the moment</note>\r\n</bid>\r\n'
  printf '</bids>\r\n'
} > "$work/bids.xml"
# The window and its Note column wide enough for the longest words.
printf '<quorrel>\r\n<UI>\r\n<window>\r\n<pos>10, 10, 1270, 330</pos>\r\n</window>\r\n</UI>\r\n<extras>\r\n<columns>\r\n<column>470</column>\r\n<column>65</column>\r\n</columns>\r\n</extras>\r\n</quorrel>\r\n' \
  > "$work/quorrel.xml"
sleep 4  # the last two end before the program starts

# No session bus: no notification daemon to draw over the window.
DBUS_SESSION_BUS_ADDRESS=disabled: HOME="$work" XDG_RUNTIME_DIR="$work" xvfb-run -a -s "-screen 0 1280x420x24" bash -c "
  cd '$work'; ./quorrel & program=\$!
  sleep 75
  import -window root '$out'
  kill -TERM \$program; wait \$program" > /dev/null 2>&1
echo "screenshot: $out"
