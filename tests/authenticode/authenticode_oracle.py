#!/usr/bin/python3
"""The oracle of the Authenticode tests, written apart from the code under test.

Usage: authenticode_oracle.py FILE
Prints key=value lines:
  signer_subject, signer_issuer, serial (upper-case hex), digest_alg: the first
    signer as the openssl tool reads the PKCS#7 blob of the first WIN_CERTIFICATE;
  image_sha1, image_sha256: the Authenticode image hash, in the published order
    (headers less CheckSum and the certificate directory entry, the sections by
    PointerToRawData, then the data after them less the certificate table).
"""
import hashlib
import os
import re
import struct
import subprocess
import sys
import tempfile


def image_hash(data, name):
    lfanew = struct.unpack_from('<I', data, 0x3C)[0]
    sections = struct.unpack_from('<H', data, lfanew + 6)[0]
    optional_size = struct.unpack_from('<H', data, lfanew + 20)[0]
    opt = lfanew + 24
    magic = struct.unpack_from('<H', data, opt)[0]
    directories = opt + (96 if magic == 0x10B else 112)
    size_of_headers = struct.unpack_from('<I', data, opt + 60)[0]
    checksum = opt + 64
    cert_entry = directories + 4 * 8
    cert_size = struct.unpack_from('<I', data, cert_entry + 4)[0]
    h = hashlib.new(name)
    h.update(data[:checksum])
    h.update(data[checksum + 4:cert_entry])
    h.update(data[cert_entry + 8:size_of_headers])
    table = opt + optional_size
    raw = []
    for i in range(sections):
        size, pointer = struct.unpack_from('<II', data, table + 40 * i + 16)
        if size:
            raw.append((pointer, size))
    hashed = size_of_headers
    for pointer, size in sorted(raw):
        h.update(data[pointer:pointer + size])
        hashed += size
    extra = len(data) - (cert_size + hashed)
    if extra > 0:
        h.update(data[hashed:hashed + extra])
    return h.hexdigest().upper()


def first_blob(data):
    lfanew = struct.unpack_from('<I', data, 0x3C)[0]
    opt = lfanew + 24
    magic = struct.unpack_from('<H', data, opt)[0]
    cert_entry = opt + (96 if magic == 0x10B else 112) + 4 * 8
    offset = struct.unpack_from('<I', data, cert_entry)[0]
    length = struct.unpack_from('<I', data, offset)[0]
    return data[offset + 8:offset + length]


def openssl(*args, stdin=None):
    return subprocess.run(['openssl', *args], input=stdin, capture_output=True, check=True).stdout.decode()


def hex_serial(text):
    value = int(text, 16) if text.startswith('0x') else int(text)
    digits = '%X' % value
    return digits if len(digits) % 2 == 0 else '0' + digits


def main():
    data = open(sys.argv[1], 'rb').read()
    with tempfile.NamedTemporaryFile(suffix='.p7b', delete=False) as f:
        f.write(first_blob(data))
        blob = f.name
    try:
        printed = openssl('pkcs7', '-inform', 'DER', '-in', blob, '-print', '-noout')
        pem = openssl('pkcs7', '-inform', 'DER', '-in', blob, '-print_certs')
    finally:
        os.unlink(blob)
    signer = printed[printed.index('signer_info:'):]
    serial = hex_serial(re.search(r'serial: (\S+)', signer).group(1))
    digest_alg = re.search(r'digest_alg:\s*\n\s*algorithm: (.+)', signer).group(1).strip()
    subject = issuer = ''
    for cert in re.findall(r'-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----', pem, re.S):
        fields = openssl('x509', '-noout', '-serial', '-subject', '-issuer', stdin=cert.encode())
        values = dict(line.split('=', 1) for line in fields.splitlines())
        if values['serial'] == serial:
            subject, issuer = values['subject'], values['issuer']
    print('signer_subject=' + subject)
    print('signer_issuer=' + issuer)
    print('serial=' + serial)
    print('digest_alg=' + digest_alg)
    print('image_sha1=' + image_hash(data, 'sha1'))
    print('image_sha256=' + image_hash(data, 'sha256'))


if __name__ == '__main__':
    main()
