// Random identifiers and the one-way forms in which secrets are kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trivane::service {

// bits/4 lower-case hexadecimal digits from the system's CSPRNG.
std::string randomHex(int bits);
std::string randomDigits(int count);
// Letters and digits without the look-alikes 0/o, 1/l/i.
std::string randomText(int count);

std::string sha256Hex(std::string_view text);
bool constantTimeEqual(std::string_view a, std::string_view b);

std::optional<std::string> base64Decode(std::string_view text);

// Slow salted hashes for passwords people choose.
std::string hashUserPassword(const std::string& password);
bool verifyUserPassword(const std::string& encoded, const std::string& password);
// Whether a stored hash was made with weaker parameters than new ones: it still verifies, and is
// replaced at the owner's next sign-in.
bool passwordHashOutdated(const std::string& encoded);

} // namespace trivane::service
