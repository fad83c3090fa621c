// OpenSSL's crypto and TLS libraries, loaded at the first digest, cipher or certificate call
// rather than at every start: together they were two fifths of a start's symbol lookups. A
// program that digests early may open them beforehand on another thread (rtl::PreloadLibraries).
// These definitions stand in for the functions that the digests, the ciphers and the HTTP
// client's certificate store call; each opens its library once and forwards. Without the library
// the program ends as the loader would have ended it at the start.
// The program links these in place of the library; tests and benchmarks link the library itself.

#define OPENSSL_SUPPRESS_DEPRECATED // the plain MD5 functions
#include "platform/rtl/OnDemandLibrary.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

TSL_ON_DEMAND_LIBRARY(Crypto, "libcrypto.so.3", "libcrypto.so")
TSL_ON_DEMAND_LIBRARY(Ssl, "libssl.so.3", "libssl.so")

extern "C" {

int MD5_Init(MD5_CTX *c)
{
    TSL_ON_DEMAND(Crypto, MD5_Init);
    return fn(c);
}

int MD5_Update(MD5_CTX *c, const void *data, size_t len)
{
    TSL_ON_DEMAND(Crypto, MD5_Update);
    return fn(c, data, len);
}

int MD5_Final(unsigned char *md, MD5_CTX *c)
{
    TSL_ON_DEMAND(Crypto, MD5_Final);
    return fn(md, c);
}

EVP_MD_CTX * EVP_MD_CTX_new(void)
{
    TSL_ON_DEMAND(Crypto, EVP_MD_CTX_new);
    return fn();
}

void EVP_MD_CTX_free(EVP_MD_CTX *ctx)
{
    TSL_ON_DEMAND(Crypto, EVP_MD_CTX_free);
    fn(ctx);
}

int EVP_DigestInit_ex(EVP_MD_CTX *ctx, const EVP_MD *type, ENGINE *impl)
{
    TSL_ON_DEMAND(Crypto, EVP_DigestInit_ex);
    return fn(ctx, type, impl);
}

int EVP_DigestUpdate(EVP_MD_CTX *ctx, const void *d, size_t cnt)
{
    TSL_ON_DEMAND(Crypto, EVP_DigestUpdate);
    return fn(ctx, d, cnt);
}

int EVP_DigestFinal_ex(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *s)
{
    TSL_ON_DEMAND(Crypto, EVP_DigestFinal_ex);
    return fn(ctx, md, s);
}

const EVP_MD * EVP_md5(void)
{
    TSL_ON_DEMAND(Crypto, EVP_md5);
    return fn();
}

EVP_CIPHER_CTX * EVP_CIPHER_CTX_new(void)
{
    TSL_ON_DEMAND(Crypto, EVP_CIPHER_CTX_new);
    return fn();
}

void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX *c)
{
    TSL_ON_DEMAND(Crypto, EVP_CIPHER_CTX_free);
    fn(c);
}

int EVP_CIPHER_CTX_set_padding(EVP_CIPHER_CTX *c, int pad)
{
    TSL_ON_DEMAND(Crypto, EVP_CIPHER_CTX_set_padding);
    return fn(c, pad);
}

int EVP_CipherInit_ex(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl, const unsigned char *key, const unsigned char *iv, int enc)
{
    TSL_ON_DEMAND(Crypto, EVP_CipherInit_ex);
    return fn(ctx, cipher, impl, key, iv, enc);
}

int EVP_CipherUpdate(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in, int inl)
{
    TSL_ON_DEMAND(Crypto, EVP_CipherUpdate);
    return fn(ctx, out, outl, in, inl);
}

int EVP_CipherFinal_ex(EVP_CIPHER_CTX *ctx, unsigned char *outm, int *outl)
{
    TSL_ON_DEMAND(Crypto, EVP_CipherFinal_ex);
    return fn(ctx, outm, outl);
}

const EVP_CIPHER * EVP_aes_128_cbc(void)
{
    TSL_ON_DEMAND(Crypto, EVP_aes_128_cbc);
    return fn();
}

const EVP_CIPHER * EVP_aes_192_cbc(void)
{
    TSL_ON_DEMAND(Crypto, EVP_aes_192_cbc);
    return fn();
}

const EVP_CIPHER * EVP_aes_256_cbc(void)
{
    TSL_ON_DEMAND(Crypto, EVP_aes_256_cbc);
    return fn();
}

const EVP_CIPHER * EVP_aes_128_ecb(void)
{
    TSL_ON_DEMAND(Crypto, EVP_aes_128_ecb);
    return fn();
}

const EVP_CIPHER * EVP_aes_192_ecb(void)
{
    TSL_ON_DEMAND(Crypto, EVP_aes_192_ecb);
    return fn();
}

const EVP_CIPHER * EVP_aes_256_ecb(void)
{
    TSL_ON_DEMAND(Crypto, EVP_aes_256_ecb);
    return fn();
}

void OPENSSL_cleanse(void *ptr, size_t len)
{
    TSL_ON_DEMAND(Crypto, OPENSSL_cleanse);
    fn(ptr, len);
}

int X509_STORE_load_file(X509_STORE *ctx, const char *file)
{
    TSL_ON_DEMAND(Crypto, X509_STORE_load_file);
    return fn(ctx, file);
}

X509_STORE * SSL_CTX_get_cert_store(const SSL_CTX * ctx)
{
    TSL_ON_DEMAND(Ssl, SSL_CTX_get_cert_store);
    return fn(ctx);
}

} // extern "C"
