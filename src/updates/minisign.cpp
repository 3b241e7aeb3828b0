// Written by hand: Debian packages the minisign program but no library that reads its format.
// The cryptography is libsodium's; Base64 is OpenSSL's.
#include "updates/minisign.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <cctype>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

namespace brindlex {
namespace {

// Reads minisign keys and signatures and checks data against them. Both parsers peel two layers of
// Base64: the outer one yields the text file, whose lines hold further Base64 with packed binary
// fields. verify_minisign takes the parsed structs and requires two signatures to hold, one over
// the data and one over the first signature plus the trusted comment. Text taken from the comment,
// as signed_version does, is therefore covered only once verification has succeeded.
constexpr const char* kBadEncoding = "Invalid encoding in minisign data";
constexpr const char* kBadAlgorithm = "Unexpected signature algorithm";

// Strict standard Base64 (padding required, no inner white space); trailing line breaks allowed.
std::optional<std::string> base64_decode(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    // The decoder works on groups of four characters; an empty text counts as an encoding error
    // too.
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=')) return std::nullopt;
    std::size_t padding = 0;
    if (text.back() == '=') ++padding;
    if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
    // At most two "=" are accepted, and only at the end, so "QQ==" passes while "Q=Q=" does not.
    if (text.substr(0, text.size() - padding).find('=') != std::string_view::npos) return std::nullopt;
    std::vector<unsigned char> out(text.size() / 4 * 3);
    int n =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes. "QQ==" reports 3 bytes, and subtracting 2 for
    // the padding leaves the single real one.
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n) - padding);
}

// The views point into the given text, so the decoded string must outlive them. "a\r\nb\n" gives
// "a" and "b": a final line break adds no empty line.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

// Reads N bytes without looking at the length of from; callers check the decoded size first.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& to, std::string_view from) {
    std::memcpy(to.data(), from.data(), N);
}

// Has to precede the other libsodium calls. sodium_init returns 1 when already initialised, so
// only a negative result is an error.
void init_sodium() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0) std::abort();  // no usable randomness: nothing can be trusted
    });
}

}  // namespace

Result<MinisignKey> parse_minisign_key(std::string_view base64_file) {
    auto file = base64_decode(base64_file);
    if (!file) return fail(kBadEncoding);
    auto text = lines(*file);
    if (text.size() < 2 || !text[0].starts_with("untrusted comment:")) return fail(kBadEncoding);
    auto packed = base64_decode(text[1]);
    // Two bytes of algorithm, eight of key id and 32 of key make 42, which fixes the offsets 2 and
    // 10 below.
    if (!packed || packed->size() != 2 + 8 + 32) return fail(kBadEncoding);
    if (packed->compare(0, 2, "Ed") != 0) return fail(kBadAlgorithm);
    MinisignKey key;
    copy_into(key.key_id, std::string_view(*packed).substr(2, 8));
    copy_into(key.public_key, std::string_view(*packed).substr(10, 32));
    return key;
}

// Four lines are needed: comment, packed signature, trusted comment, global signature. Further
// lines are ignored.
Result<MinisignSignature> parse_minisign_signature(std::string_view base64_file) {
    auto file = base64_decode(base64_file);
    if (!file) return fail(kBadEncoding);
    auto text = lines(*file);
    constexpr std::string_view kTrusted = "trusted comment: ";
    if (text.size() < 4 || !text[0].starts_with("untrusted comment:") || !text[2].starts_with(kTrusted))
        return fail(kBadEncoding);
    auto packed = base64_decode(text[1]);
    auto global = base64_decode(text[3]);
    // The packed line holds 2 + 8 + 64 = 74 bytes, the global signature a bare 64. Checking here
    // keeps the substr and copy_into calls below within bounds.
    if (!packed || packed->size() != 2 + 8 + 64 || !global || global->size() != 64) return fail(kBadEncoding);
    MinisignSignature sig;
    std::string_view algorithm = std::string_view(*packed).substr(0, 2);
    if (algorithm == "ED")
        sig.prehashed = true;
    else if (algorithm != "Ed")
        return fail(kBadAlgorithm);
    copy_into(sig.key_id, std::string_view(*packed).substr(2, 8));
    copy_into(sig.signature, std::string_view(*packed).substr(10, 64));
    // Stored without its prefix, because the global signature covers only the text after it.
    sig.trusted_comment = std::string(text[2].substr(kTrusted.size()));
    copy_into(sig.global_signature, *global);
    return sig;
}

Result<void> verify_minisign(const MinisignKey& key, const MinisignSignature& signature, std::string_view data) {
    init_sodium();
    // The id only tells which key was meant and gives a clearer message; the proof is in the
    // signature checks below.
    if (key.key_id != signature.key_id)
        return fail("The signature was created with a different key than the one provided");
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t length = data.size();
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    // In the prehashed form the signature covers the 64-byte digest, so bytes and length are
    // redirected to it; digest must stay in scope until the check.
    if (signature.prehashed) {
        crypto_generichash(digest.data(), digest.size(), bytes, length, nullptr, 0);
        bytes = digest.data();
        length = digest.size();
    }
    if (crypto_sign_verify_detached(signature.signature.data(), bytes, length, key.public_key.data()) != 0)
        return fail("The signature verification failed");
    // Signature bytes first, then the comment, with nothing between them. Any other order or an
    // added line break would make valid files fail.
    std::string global(signature.signature.begin(), signature.signature.end());
    global += signature.trusted_comment;
    if (crypto_sign_verify_detached(signature.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                                    key.public_key.data()) != 0)
        return fail("The signature verification failed");
    return {};
}

// "timestamp:1\tversion:1.2.3" gives "1.2.3". The name must open its field, and a last field
// without a tab is still examined.
std::optional<std::string> signed_version(std::string_view trusted_comment) {
    while (true) {
        std::size_t tab = trusted_comment.find('\t');
        std::string_view field = trusted_comment.substr(0, tab);
        if (field.starts_with("version:")) return std::string(field.substr(8));
        if (tab == std::string_view::npos) return std::nullopt;
        trusted_comment.remove_prefix(tab + 1);
    }
}

}  // namespace brindlex
