#!/usr/bin/env bash
# The release side of self-update: update-keygen writes a private secret key and a public key
# of 152 base64 characters; update-sign's signature is accepted by Debian's minisign tool and
# its trusted comment names the archive's file and version (from the package's file name or
# given).
set -u
cli=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
bad() { echo "FAIL $*"; fail=$((fail + 1)); }

"$cli" update-keygen "$tmp/release" 2> /dev/null || bad "keygen failed"
[ "$(stat -c %a "$tmp/release.key")" == "600" ] || bad "secret key mode $(stat -c %a "$tmp/release.key")"
[ "$(tr -d '\n' < "$tmp/release.pub.base64" | wc -c)" -eq 152 ] || bad "public key length"
archive=$tmp/voxtrel-1.2.3-rc.1-linux-x86_64.tar.gz
head -c 100000 /dev/urandom > "$archive"
"$cli" update-sign "$tmp/release.key" "$archive" > "$tmp/sig.base64" || bad "sign failed"
base64 -d < "$tmp/sig.base64" > "$archive.minisig" || bad "signature is not base64"
grep -qP '^trusted comment: timestamp:\d+\tfile:voxtrel-1.2.3-rc.1-linux-x86_64.tar.gz\tversion:1.2.3-rc.1$' \
    "$archive.minisig" || bad "trusted comment: $(sed -n 3p "$archive.minisig")"
cp "$archive" "$tmp/other.tar.gz"
"$cli" update-sign "$tmp/release.key" "$tmp/other.tar.gz" > /dev/null 2>&1 && bad "signed without a version"
"$cli" update-sign "$tmp/release.key" "$tmp/other.tar.gz" 2.0.0 | base64 -d | grep -qP '\tfile:other.tar.gz\tversion:2.0.0$' \
    || bad "the given version is not signed"
if command -v minisign > /dev/null; then
    minisign -V -q -p "$tmp/release.pub" -m "$archive" || bad "minisign refuses our signature"
    printf 'x' >> "$archive"
    minisign -V -q -p "$tmp/release.pub" -m "$archive" 2> /dev/null && bad "minisign accepts a changed archive"
else
    echo "minisign missing: the cross-check is skipped"
fi
"$cli" update-sign "$tmp/release.pub" "$archive" > /dev/null 2>&1 && bad "a public key signs"

[ $fail -eq 0 ] && echo "all passed"
exit $fail
