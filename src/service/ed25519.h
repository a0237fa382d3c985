#pragma once
// Module ed25519: checks Ed25519 signatures (RFC 8032, section 5.1: pure
// Ed25519, no context, no prehash). Verification only: no keys are made and
// nothing is signed. Every input is public (the release manifest, its
// signature and the built-in key), so nothing here runs in constant time.
#include "base/bytes.h"

namespace qm::service {

// True only for a valid signature (64 bytes, R ∥ S) of the message (any
// length, empty allowed) under the public key (32 bytes). Every malformed
// input gives false: wrong lengths, S not below the group order, a key or R
// that is no point's canonical encoding. It checks [S]B = R + [k]A without
// the cofactor, so a small-order key or R is not refused by itself.
bool ed25519Verify(qm::base::ByteView message, qm::base::ByteView signature, qm::base::ByteView publicKey);

// A public key that can stand for a signer: 32 bytes that encode a point
// canonically, and a point of large order. With a key of small order (eight
// such points) R = the neutral point and S = 0 verify for any message.
bool ed25519KeyUsable(qm::base::ByteView publicKey);

// Computes the curve constants. Verification computes them on first use
// too; calling this during start-up, before any thread, keeps that first use
// off the worker threads' path.
void initEd25519();

}  // namespace qm::service
