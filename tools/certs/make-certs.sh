#!/bin/sh
# Makes the test certificates in the folder given: a test certificate authority (whose key the
# stand-in service signs its own certificate with), a server certificate it signs for
# www.tarsek.com and *.tarsek.com, one for another name, one that expired, and an unrelated
# self-signed certificate for the network tests; and the device credentials the tests hand over
# as the page would: an RSA signing key in the traditional PEM form, its public half (which the
# stand-in checks signatures with) and a device token. Run by the build.
set -eu
out="$1"
mkdir -p "$out"
cd "$out"
rm -rf db && mkdir db && : > db/index.txt && echo 1000 > db/serial

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 \
  -subj "/CN=Tarsek Test Authority" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

cat > ca.cnf <<'CNF'
[ca]
default_ca = test
[test]
dir = .
database = db/index.txt
serial = db/serial
new_certs_dir = db
certificate = ca.pem
private_key = ca.key
default_md = sha256
policy = any
copy_extensions = copy
unique_subject = no
[any]
commonName = supplied
CNF

leaf() {  # name, subjectAltName, extra ca arguments
  name="$1"
  openssl req -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" -subj "/CN=$name" \
    -addext "subjectAltName=$2" 2>/dev/null
  shift 2
  openssl ca -batch -config ca.cnf -notext -in "$name.csr" -out tmp.pem "$@" 2>/dev/null
}
leaf server "DNS:www.tarsek.com,DNS:*.tarsek.com,DNS:*.tarsek.co.uk" -days 3650
mv tmp.pem server.pem
leaf wronghost "DNS:other.tarsek.de" -days 3650
mv tmp.pem wronghost.pem
leaf expired "DNS:www.tarsek.com,DNS:*.tarsek.com" -startdate 20200101000000Z -enddate 20200201000000Z
mv tmp.pem expired.pem
openssl req -x509 -newkey rsa:2048 -nodes -keyout selfsigned.key -out selfsigned.pem -days 3650 \
  -subj "/CN=www.tarsek.com" -addext "subjectAltName=DNS:www.tarsek.com,DNS:*.tarsek.com" 2>/dev/null
rm -f *.csr

openssl genrsa -traditional -out signing.key 2048 2>/dev/null
openssl rsa -in signing.key -pubout -out signing-public.pem 2>/dev/null
printf 'tsk-device-%s' "$(openssl rand -hex 24)" > device.token
