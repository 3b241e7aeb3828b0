#!/bin/sh
# A throw-away certificate for the mock: github.com, api.github.com, localhost and 127.0.0.1.
#   make_cert.sh FOLDER   → FOLDER/cert.pem, FOLDER/key.pem
set -eu
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1/key.pem" -out "$1/cert.pem" -days 30 \
    -subj /CN=localhost \
    -addext "subjectAltName=DNS:localhost,DNS:github.com,DNS:api.github.com,IP:127.0.0.1" 2>/dev/null
