#pragma once

#include <QByteArray>

// PBKDF2 with HMAC-SHA1, the key derivation of ZIP AES entries. Every encrypted entry has a salt
// of its own and so 1000 rounds of its own: for an archive of many small files this is most of
// the encryption's work.
//
// Where the processor has SHA instructions, the rounds of two output blocks run side by side
// in registers (the blocks do not depend on each other, and each round's two hashes are one
// 64-byte block each); elsewhere, one block at a time through OpenSSL. useShaInstructions false
// forces the second way (tests compare the two).
void Pbkdf2Sha1(const QByteArray& password, const QByteArray& salt, int iterations, unsigned char* output, int length,
                bool useShaInstructions = true);

// Whether this processor has the SHA instructions the fast way needs.
bool HasShaInstructions();
