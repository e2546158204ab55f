#!/usr/bin/env bash
# An application that cannot come up (here: no usable display platform) ends with status 1
# and one line on the standard error stream.
set -u
app=$1
err=$(QT_QPA_PLATFORM=no-such-platform "$app" 2>&1 >/dev/null); rc=$?
if [ "$rc" != 1 ]; then echo "FAIL: status $rc, expected 1"; echo "$err"; exit 1; fi
if ! printf '%s\n' "$err" | grep -q '^error while running application: '; then
    echo "FAIL: no start-up failure line on stderr:"; echo "$err"; exit 1
fi
echo "start-up failure: status 1 with a message"
