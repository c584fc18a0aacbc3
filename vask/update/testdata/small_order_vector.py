#!/usr/bin/env python3
"""Makes the mixed-order Ed25519 fixture of internal/crypto_test.cpp.

The key is A = [a]B + T, with T a point of order 8, so A itself is not of small order. The
signature (R, S) has R = [j]T of order 8 and S = k*a mod L, chosen so that the cofactorless
equation [S]B = R + [k]A holds: a verifier that only checks that equation accepts it, a strict
one refuses it because R is of small order. Plain affine Edwards arithmetic after RFC 8032.
"""
import base64
import hashlib

p = 2**255 - 19
L = 2**252 + 27742317777372353535851937790883648493
d = (-121665 * pow(121666, p - 2, p)) % p
SQRT_M1 = pow(2, (p - 1) // 4, p)


def inv(x):
    return pow(x, p - 2, p)


def add(P, Q):
    (x1, y1), (x2, y2) = P, Q
    t = d * x1 * x2 * y1 * y2 % p
    return ((x1 * y2 + x2 * y1) * inv(1 + t) % p, (y1 * y2 + x1 * x2) * inv(1 - t) % p)


def mul(k, P):
    R = (0, 1)
    while k:
        if k & 1:
            R = add(R, P)
        P = add(P, P)
        k >>= 1
    return R


def recover_x(y, sign):
    xx = (y * y - 1) * inv(d * y * y + 1) % p
    x = pow(xx, (p + 3) // 8, p)
    if (x * x - xx) % p:
        x = x * SQRT_M1 % p
    if (x * x - xx) % p:
        return None
    if x & 1 != sign:
        x = p - x
    return x


def enc(P):
    x, y = P
    return (y | ((x & 1) << 255)).to_bytes(32, "little")


def b64u(b):
    return base64.urlsafe_b64encode(b).rstrip(b"=").decode()


def H(*parts):
    return int.from_bytes(hashlib.sha512(b"".join(parts)).digest(), "little")


B = (recover_x(4 * inv(5) % p, 0), 4 * inv(5) % p)
# A point of order 8: [L]Q for some curve point Q whose torsion part has order 8.
for y in range(2, 100):
    x = recover_x(y, 0)
    if x is not None:
        T = mul(L, (x, y))
        if mul(4, T) != (0, 1):
            break
print("order-8 y values:", T[1].to_bytes(32, "little").hex(), ((p - T[1]) % p).to_bytes(32, "little").hex())

a = H(b"mixed-order test key") % L
A = add(mul(a, B), T)
tors = [mul(j, T) for j in range(8)]
for n in range(1000):
    M = b64u(('{"kid":"k","n":%d}' % n).encode()).encode()
    hit = next(((j, enc(tors[j])) for j in (1, 3, 5, 7) if (-H(enc(tors[j]), enc(A), M)) % 8 == j), None)
    if hit:
        break
j, R = hit
k = H(R, enc(A), M) % L
S = k * a % L
assert enc(add(mul(S, B), mul(k, ((p - A[0]) % p, A[1])))) == R  # the cofactorless equation holds
print("key:", enc(A).hex())
print("entry:", M.decode() + "." + b64u(R + S.to_bytes(32, "little")))
