#!/usr/bin/env bash
# The desktop entry that ships with the program: valid where the validator is installed,
# and in any case starting the program with one file and naming the installed icon.
set -u
entry="$(cd "$(dirname "$0")/../../app" && pwd)/com.voxtrel.editor.desktop"
fail=0
if command -v desktop-file-validate > /dev/null; then
    desktop-file-validate "$entry" || fail=1
fi
for line in 'Type=Application' 'Name=Voxtrel' 'Exec=voxtrel %f' 'Icon=com.voxtrel.editor' 'Terminal=false'; do
    grep -qxF "$line" "$entry" || { echo "FAIL: no line '$line'"; fail=1; }
done
grep -q '^MimeType=.*application/json;' "$entry" || { echo "FAIL: JSON files are not offered to it"; fail=1; }
[ "$fail" = 0 ] || exit 1
echo "desktop entry: complete"
