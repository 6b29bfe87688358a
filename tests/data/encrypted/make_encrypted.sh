#!/bin/sh
# Writes order_a4_password.pdf: the two order pages of the producer corpus's
# qpdf file (made-up names and codes), encrypted with AES-256. The user
# password is "parcel-2024", the owner password "owner-2024". The fixed ID and
# IV (qpdf's options for tests) make the file the same on every run.
# Needs qpdf (Debian: apt-get install qpdf); CI never runs this.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
qpdf --static-id --static-aes-iv --encrypt parcel-2024 owner-2024 256 -- \
  "$here/../../fixtures/producers/qpdf_overlay_order_a4.pdf" "$here/order_a4_password.pdf"
ls -l "$here/order_a4_password.pdf"
