#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test Tallowmere.
# Idempotent: apt-get skips what is already installed.
set -euo pipefail
PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools libgl-dev
  qt6-pdf-dev  # tests read printed PDF files back
  poppler-utils  # pdftotext: tests read the text of a printed page back
  libsqlcipher-dev sqlcipher
  libuchardet-dev  # which encoding a text file is in
  libssl-dev  # the key of an archive password of its own is derived with OpenSSL, as SQLCipher does
  xvfb xauth dbus dbus-x11 libglib2.0-bin
  xdotool  # end-to-end tests type into the running program's window
  imagemagick  # and look at it (import)
  xdg-utils shared-mime-info file  # files the web view does not show go to the desktop's program
  fonts-wqy-microhei
  chromium qt6-websockets-dev  # the capture from a real browser, driven over its debugging protocol
  jq  # the example script of tallowmere-cli reads the JSON of ls
  clang-format  # the test command checks the code's format
  at-spi2-core  # bench-dir-import --accessibility: the accessibility bus a screen reader listens on
)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${PACKAGES[@]}"
