#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, only those that are missing,
# and makes the locales the tests need. Safe to run again: with everything present it only asks
# dpkg and the locale list and returns.
set -euo pipefail

packages=(
  # build tools; mold links the many sanitized test programs in a fraction of ld's time
  cmake ninja-build g++ pkg-config ccache mold
  # the sanitized test build's compiler, its sanitizers' runtime, and the symbolizer that runtime
  # calls to name functions and lines in a report
  clang libclang-rt-14-dev llvm
  # the locales the tests switch to (the playlist parser's decimal point under a German locale)
  locales
  # toolkit and the page's script engine; the toolkit's image plugins (JPEG) for album art
  qtbase5-dev qtdeclarative5-dev libqt5gui5
  # boost: header-only parts (signals2, uuid, format, multi_index, bimap, circular_buffer,
  # ptr_container) come with libboost-dev; the compiled ones each have their own package
  libboost-dev libboost-serialization-dev libboost-filesystem-dev libboost-thread-dev
  libboost-regex-dev libboost-date-time-dev
  # crypto, storage, tags, XML, JSON, HTTP
  libssl-dev openssl libleveldb-dev libtag1-dev libexpat1-dev rapidjson-dev libcurl4-openssl-dev curl
  # audio decoding and output, fingerprints
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev portaudio19-dev libchromaprint-dev
  # a desktop's audio stack, so that the tests meet what PortAudio meets on a user's machine: the
  # sound server and ALSA's plugins (pulse as ALSA's default device, a52, jack, ...) it depends on
  pulseaudio libasound2-plugins
  # stand-in service, and the brotli encoder of its huge compressed answers
  libcpp-httplib-dev libbrotli-dev
  # the page's web engine and the windows it paints in (WebKitGTK pulls GTK, JavaScriptCore, libsoup)
  libwebkit2gtk-4.1-dev
  # tests and the demo without a display: a virtual X server, and the demo's screenshot
  xvfb xauth imagemagick
  # the media keys over D-Bus: a session bus of a test's own (dbus-daemon, dbus-run-session) and
  # GLib's command-line client, which the end-to-end test and a user trying the keys call
  dbus-daemon libglib2.0-bin
  # the end-to-end tests ask the X server what it shows (xwininfo, xprop), and the real window's
  # test meets a window manager's late answers under one of its own
  x11-utils openbox
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
locales_wanted=(de_DE.UTF-8)
locales_missing=()
for l in "${locales_wanted[@]}"; do
  # locale -a spells "de_DE.UTF-8" as "de_DE.utf8".
  locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}" || locales_missing+=("$l")
done
[[ ${#missing[@]} -eq 0 && ${#locales_missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "setup: run as root or install sudo" >&2; exit 1; }
  sudo=(sudo)
fi
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if [[ ${#locales_missing[@]} -gt 0 ]]; then
  echo "setup: making the locales ${locales_missing[*]}" >&2
  for l in "${locales_missing[@]}"; do
    "${sudo[@]}" sed -i "s/^# *\(${l} UTF-8\)/\1/" /etc/locale.gen
    grep -qx "${l} UTF-8" /etc/locale.gen || echo "${l} UTF-8" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
  done
  "${sudo[@]}" locale-gen >/dev/null
fi
