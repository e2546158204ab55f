#!/usr/bin/env bash
# The release side of self-update: update-keygen writes a private secret key and a public key
# of 152 base64 characters; update-sign's signature is accepted by Debian's minisign tool.
set -u
cli=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL $*"; fail=$((fail + 1)); }

"$cli" update-keygen "$tmp/release" 2> /dev/null || bad "keygen failed"
[ "$(stat -c %a "$tmp/release.key")" == "600" ] || bad "secret key mode $(stat -c %a "$tmp/release.key")"
[ "$(tr -d '\n' < "$tmp/release.pub.base64" | wc -c)" -eq 152 ] || bad "public key length"
head -c 100000 /dev/urandom > "$tmp/archive.tar.gz"
"$cli" update-sign "$tmp/release.key" "$tmp/archive.tar.gz" > "$tmp/sig.base64" || bad "sign failed"
base64 -d < "$tmp/sig.base64" > "$tmp/archive.tar.gz.minisig" || bad "signature is not base64"
if command -v minisign > /dev/null; then
    minisign -V -q -p "$tmp/release.pub" -m "$tmp/archive.tar.gz" || bad "minisign refuses our signature"
    printf 'x' >> "$tmp/archive.tar.gz"
    minisign -V -q -p "$tmp/release.pub" -m "$tmp/archive.tar.gz" 2> /dev/null && bad "minisign accepts a changed archive"
else
    echo "minisign missing: the cross-check is skipped"
fi
"$cli" update-sign "$tmp/release.pub" "$tmp/archive.tar.gz" > /dev/null 2>&1 && bad "a public key signs"

[ $fail -eq 0 ] && echo "all passed"
exit $fail
