// The portable way runs SHA-1 block by block (SHA1_Transform), which OpenSSL 3 marks as
// deprecated but still ships: its generic PBKDF2 spends three times as long per round.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "archive/Pbkdf2Sha1.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define VAULTORA_SHA_INSTRUCTIONS 1
#endif

namespace {

// The two hash states every round starts from: after the key XOR 0x36 and after the key XOR 0x5c.
struct THmacStarts {
    SHA_CTX Inner;
    SHA_CTX Outer;
};

THmacStarts HmacStarts(const QByteArray& password) {
    unsigned char key[64] = {};
    if (password.size() > 64)
        SHA1(reinterpret_cast<const unsigned char*>(password.constData()), size_t(password.size()), key);
    else
        std::memcpy(key, password.constData(), size_t(password.size()));
    unsigned char pad[64];
    THmacStarts starts;
    for (int i = 0; i < 64; ++i)
        pad[i] = key[i] ^ 0x36;
    SHA1_Init(&starts.Inner);
    SHA1_Update(&starts.Inner, pad, 64);
    for (int i = 0; i < 64; ++i)
        pad[i] = key[i] ^ 0x5c;
    SHA1_Init(&starts.Outer);
    SHA1_Update(&starts.Outer, pad, 64);
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(pad, sizeof pad);
    return starts;
}

// U1 of an output block: HMAC(salt || block number).
void FirstRound(const THmacStarts& starts, const QByteArray& salt, int block, unsigned char u[20]) {
    const unsigned char number[4] = {static_cast<unsigned char>(block >> 24), static_cast<unsigned char>(block >> 16),
                                     static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)};
    SHA_CTX state = starts.Inner;
    SHA1_Update(&state, salt.constData(), size_t(salt.size()));
    SHA1_Update(&state, number, 4);
    SHA1_Final(u, &state);
    state = starts.Outer;
    SHA1_Update(&state, u, 20);
    SHA1_Final(u, &state);
    OPENSSL_cleanse(&state, sizeof state);
}

// One SHA-1 block over a state: the 20-byte message that every later round hashes, padded.
void HashDigestBlock(const SHA_CTX& start, const unsigned char digest[20], unsigned char out[20]) {
    unsigned char block[64] = {};
    std::memcpy(block, digest, 20);
    block[20] = 0x80;
    block[62] = 0x02; // message length: one 64-byte key block + 20 bytes = 672 bits
    block[63] = 0xa0;
    SHA_CTX state = start;
    SHA1_Transform(&state, block);
    const uint32_t words[5] = {state.h0, state.h1, state.h2, state.h3, state.h4};
    for (int i = 0; i < 5; ++i) {
        out[4 * i] = static_cast<unsigned char>(words[i] >> 24);
        out[4 * i + 1] = static_cast<unsigned char>(words[i] >> 16);
        out[4 * i + 2] = static_cast<unsigned char>(words[i] >> 8);
        out[4 * i + 3] = static_cast<unsigned char>(words[i]);
    }
    OPENSSL_cleanse(&state, sizeof state);
}

void PortableBlock(const THmacStarts& starts, const QByteArray& salt, int iterations, int block, unsigned char t[20]) {
    unsigned char u[20];
    FirstRound(starts, salt, block, u);
    std::memcpy(t, u, 20);
    for (int round = 1; round < iterations; ++round) {
        HashDigestBlock(starts.Inner, u, u);
        HashDigestBlock(starts.Outer, u, u);
        for (int i = 0; i < 20; ++i)
            t[i] ^= u[i];
    }
    OPENSSL_cleanse(u, sizeof u);
}

#if VAULTORA_SHA_INSTRUCTIONS

// A hash state in the registers' order: ABCD holds h0 in its top lane down to h3, E holds h4 in
// its top lane and zeros below. A 20-byte digest as the first message words has the same layout,
// so a round's output feeds the next round without leaving the registers.
struct TState {
    __m128i Abcd;
    __m128i E;
};

TState StateOf(const SHA_CTX& context) {
    return {_mm_set_epi32(int(context.h0), int(context.h1), int(context.h2), int(context.h3)),
            _mm_set_epi32(int(context.h4), 0, 0, 0)};
}

TState StateOfDigest(const unsigned char digest[20]) {
    uint32_t words[5];
    for (int i = 0; i < 5; ++i)
        words[i] = uint32_t(digest[4 * i]) << 24 | uint32_t(digest[4 * i + 1]) << 16 |
                   uint32_t(digest[4 * i + 2]) << 8 | uint32_t(digest[4 * i + 3]);
    const TState state{_mm_set_epi32(int(words[0]), int(words[1]), int(words[2]), int(words[3])),
                       _mm_set_epi32(int(words[4]), 0, 0, 0)};
    OPENSSL_cleanse(words, sizeof words);
    return state;
}

void DigestOf(const TState& state, unsigned char digest[20]) {
    alignas(16) uint32_t abcd[4];
    alignas(16) uint32_t e[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(abcd), state.Abcd);
    _mm_store_si128(reinterpret_cast<__m128i*>(e), state.E);
    const uint32_t words[5] = {abcd[3], abcd[2], abcd[1], abcd[0], e[3]};
    for (int i = 0; i < 5; ++i) {
        digest[4 * i] = static_cast<unsigned char>(words[i] >> 24);
        digest[4 * i + 1] = static_cast<unsigned char>(words[i] >> 16);
        digest[4 * i + 2] = static_cast<unsigned char>(words[i] >> 8);
        digest[4 * i + 3] = static_cast<unsigned char>(words[i]);
    }
    OPENSSL_cleanse(abcd, sizeof abcd);
    OPENSSL_cleanse(e, sizeof e);
}

// Rounds 4 * i to 4 * i + 3 of every lane: the message schedule keeps the last four groups of
// message words in w, by i modulo 4.
template <int Function, int Lanes>
__attribute__((target("sha,sse4.1"), always_inline)) inline void
HashGroup(int i, __m128i (&w)[Lanes][4], __m128i (&abcd)[Lanes], __m128i (&previous)[Lanes]) {
#pragma GCC unroll 2
    for (int k = 0; k < Lanes; ++k) {
        __m128i& words = w[k][i % 4];
        if (i >= 4)
            words = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(words, w[k][(i + 1) % 4]), w[k][(i + 2) % 4]),
                                       w[k][(i + 3) % 4]);
        const __m128i e = _mm_sha1nexte_epu32(previous[k], words);
        previous[k] = abcd[k];
        abcd[k] = _mm_sha1rnds4_epu32(abcd[k], e, Function);
    }
}

// Hashes the padded 20-byte message (held as a state) on from start, for Lanes independent
// states at once: their instructions interleave, so one hash's latency hides behind the others'.
template <int Lanes>
__attribute__((target("sha,sse4.1"))) inline void HashDigests(const TState& start, TState (&message)[Lanes]) {
    __m128i w[Lanes][4];
    __m128i abcd[Lanes];
    __m128i previous[Lanes];
    // The message words: the digest, then the padding bit and the length (672 bits).
    const __m128i padding = _mm_set_epi32(0, int(0x80000000u), 0, 0);
    const __m128i length = _mm_set_epi32(0, 0, 0, 0x2a0);
#pragma GCC unroll 2
    for (int k = 0; k < Lanes; ++k) {
        w[k][0] = message[k].Abcd;
        w[k][1] = _mm_or_si128(message[k].E, padding);
        w[k][2] = _mm_setzero_si128();
        w[k][3] = length;
        previous[k] = start.Abcd;
        abcd[k] = _mm_sha1rnds4_epu32(start.Abcd, _mm_add_epi32(start.E, w[k][0]), 0);
    }
#pragma GCC unroll 5
    for (int i = 1; i < 5; ++i)
        HashGroup<0>(i, w, abcd, previous);
#pragma GCC unroll 5
    for (int i = 5; i < 10; ++i)
        HashGroup<1>(i, w, abcd, previous);
#pragma GCC unroll 5
    for (int i = 10; i < 15; ++i)
        HashGroup<2>(i, w, abcd, previous);
#pragma GCC unroll 5
    for (int i = 15; i < 20; ++i)
        HashGroup<3>(i, w, abcd, previous);
#pragma GCC unroll 2
    for (int k = 0; k < Lanes; ++k) {
        message[k].E = _mm_sha1nexte_epu32(previous[k], start.E);
        message[k].Abcd = _mm_add_epi32(abcd[k], start.Abcd);
    }
}

// The rounds after the first of Lanes output blocks, side by side.
template <int Lanes>
__attribute__((target("sha,sse4.1"))) void ShaInstructionBlocks(const THmacStarts& starts, const QByteArray& salt,
                                                                int iterations, int firstBlock,
                                                                unsigned char (*t)[20]) {
    const TState inner = StateOf(starts.Inner);
    const TState outer = StateOf(starts.Outer);
    TState u[Lanes];
    TState sum[Lanes];
    for (int k = 0; k < Lanes; ++k) {
        unsigned char first[20];
        FirstRound(starts, salt, firstBlock + k, first);
        u[k] = StateOfDigest(first);
        sum[k] = u[k];
        OPENSSL_cleanse(first, sizeof first);
    }
    for (int round = 1; round < iterations; ++round) {
        HashDigests<Lanes>(inner, u);
        HashDigests<Lanes>(outer, u);
        for (int k = 0; k < Lanes; ++k) {
            sum[k].Abcd = _mm_xor_si128(sum[k].Abcd, u[k].Abcd);
            sum[k].E = _mm_xor_si128(sum[k].E, u[k].E);
        }
    }
    for (int k = 0; k < Lanes; ++k)
        DigestOf(sum[k], t[k]);
    // The registers' copies on the stack go with the frame; the arrays are cleared here.
    OPENSSL_cleanse(u, sizeof u);
    OPENSSL_cleanse(sum, sizeof sum);
}

#endif

} // namespace

bool HasShaInstructions() {
#if VAULTORA_SHA_INSTRUCTIONS
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1))
            return false;
        return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA) != 0;
    }();
    return has;
#else
    return false;
#endif
}

void Pbkdf2Sha1(const QByteArray& password, const QByteArray& salt, int iterations, unsigned char* output, int length,
                bool useShaInstructions) {
    THmacStarts starts = HmacStarts(password);
    const int blocks = (length + 19) / 20;
    // Two blocks at a time: three or four side by side run out of registers and are no faster.
    unsigned char t[2][20];
    for (int block = 1; block <= blocks;) {
        const int lanes = std::min(2, blocks - block + 1);
#if VAULTORA_SHA_INSTRUCTIONS
        if (useShaInstructions && HasShaInstructions()) {
            if (lanes == 2)
                ShaInstructionBlocks<2>(starts, salt, iterations, block, t);
            else
                ShaInstructionBlocks<1>(starts, salt, iterations, block, t);
        } else
#endif
        {
            (void)useShaInstructions;
            for (int k = 0; k < lanes; ++k)
                PortableBlock(starts, salt, iterations, block + k, t[k]);
        }
        for (int k = 0; k < lanes; ++k) {
            const int done = (block + k - 1) * 20;
            std::memcpy(output + done, t[k], size_t(std::min(20, length - done)));
        }
        block += lanes;
    }
    OPENSSL_cleanse(t, sizeof t);
    OPENSSL_cleanse(&starts, sizeof starts);
}
