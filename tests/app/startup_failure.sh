#!/usr/bin/env bash
# An application that cannot come up ends with status 1 and one line on the standard error
# stream: with a platform that does not exist, and with the X11 platform but no display
# (where Qt first warns over several lines).
set -u
app=$1
fail=0
check() {
    local name=$1 err rc lines
    shift
    err=$(env "$@" "$app" 2>&1 >/dev/null); rc=$?
    lines=$(printf '%s\n' "$err" | wc -l)
    if [ "$rc" != 1 ]; then echo "FAIL $name: status $rc, expected 1"; echo "$err"; fail=1; return; fi
    if [ "$lines" != 1 ] || ! printf '%s\n' "$err" | grep -q '^error while running application: '; then
        echo "FAIL $name: not one start-up failure line on stderr:"; echo "$err"; fail=1
    fi
}
check "unknown platform" QT_QPA_PLATFORM=no-such-platform
check "no display" -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb
[ "$fail" = 0 ] || exit 1
echo "start-up failure: status 1 with one line"
