#!/usr/bin/env bash
# Restores Microsoft's WebView2 SDK package (Microsoft.Web.WebView2, one pinned version) with
# `dotnet restore`, through a throwaway project and the NuGet sources that the machine's own NuGet
# configuration names, into build/webview2-sdk/ (the package's own layout below it). Checks that its
# x64 WebView2Loader.dll is the file this version was pinned with, an x64 PE image, and signed by
# Microsoft (the Authenticode signer, read with osslsigncode), then says in one line what it restored.
#
# Where dotnet or the package cannot be had, it says so in one line and exits 0: the rest of the build
# goes on without the SDK, and the tests that need it report themselves skipped with the reason kept in
# build/webview2-sdk/unavailable.txt. A package that is there but fails a check stops the build.
#   scripts/restore-webview2-sdk.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# The pinned package: the version, and the SHA-256 of the loader it holds (build/native/x64).
version=1.0.3650.58
loader_sha256=8427b1fc58ec707813e5c0a51eb5d69397bb333250a7b891be4d3b123f1e0f1c

out="$PWD/build/webview2-sdk"
package="$out/microsoft.web.webview2/$version"
loader="$package/build/native/x64/WebView2Loader.dll"
mkdir -p "$out"

unavailable() {
  echo "restore-webview2-sdk: $1; building and testing without Microsoft's WebView2 SDK" >&2
  printf '%s\n' "$1" >"$out/unavailable.txt"
  exit 0
}

checked() {
  [[ -f "$loader" ]] || return 1
  [[ "$(sha256sum "$loader" | cut -d' ' -f1)" == "$loader_sha256" ]] || return 1
}

if ! checked; then
  command -v dotnet >/dev/null 2>&1 || unavailable "no .NET SDK (dotnet) on this machine"
  project="$(mktemp -d)"
  trap 'rm -rf "$project"' EXIT
  # PackageDownload fetches the package as it is, for no target framework of its own.
  cat >"$project/restore.csproj" <<EOF
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>netstandard2.0</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageDownload Include="Microsoft.Web.WebView2" Version="[$version]" />
  </ItemGroup>
</Project>
EOF
  if ! DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$project/restore.csproj" --packages "$out" >"$project/restore.log" 2>&1; then
    unavailable "Microsoft.Web.WebView2 $version could not be restored ($(grep -m1 -o 'error NU[0-9]*: .*' \
      "$project/restore.log" || tail -n1 "$project/restore.log"))"
  fi
  [[ -f "$loader" ]] || { echo "restore-webview2-sdk: the package has no $loader" >&2; exit 1; }
  if ! checked; then
    echo "restore-webview2-sdk: $loader is not the file this version was pinned with" >&2
    exit 1
  fi
fi

if ! x86_64-w64-mingw32-objdump -f "$loader" 2>/dev/null | grep -q 'file format pei-x86-64'; then
  echo "restore-webview2-sdk: $loader is not an x64 PE image" >&2
  exit 1
fi
# The signer's certificate, and the digest it signed against the file's own. (Debian's certificate
# store holds no Microsoft code-signing root, so the chain itself cannot be verified here: the pinned
# digest above stands in for it.)
report="$(osslsigncode verify -in "$loader" 2>&1 || true)"
signer="$(grep -m1 -A3 'Signer #0:' <<<"$report" | sed -n 's/^[[:space:]]*Subject: //p')"
issuer="$(grep -m1 -A3 'Signer #0:' <<<"$report" | sed -n 's/^[[:space:]]*Issuer : //p')"
current="$(sed -n 's/^Current message digest *: *\([0-9A-F]*\).*/\1/p' <<<"$report" | head -n1)"
calculated="$(sed -n 's/^Calculated message digest *: *\([0-9A-F]*\).*/\1/p' <<<"$report" | head -n1)"
if [[ "$signer" != */O=Microsoft\ Corporation/CN=Microsoft\ Corporation ||
      "$issuer" != */O=Microsoft\ Corporation/CN=Microsoft\ Code\ Signing\ PCA* ||
      -z "$current" || "$current" != "$calculated" ]]; then
  echo "restore-webview2-sdk: $loader is not signed by Microsoft (signer '${signer:-none}')" >&2
  exit 1
fi
rm -f "$out/unavailable.txt"
ln -sfn "microsoft.web.webview2/$version" "$out/current"  # what the build and the tests look for
echo "restore-webview2-sdk: Microsoft.Web.WebView2 $version in build/webview2-sdk (x64 WebView2Loader.dll signed by Microsoft Corporation)"
