// The API key every test and benchmark gives the service it starts. It is the
// key trivane-cli sends when its settings name none, so the CLI processes of
// the end-to-end tests need no setting for it.
#pragma once

namespace test_support {

inline constexpr const char* apiKey = "7c4a8d09ca3762af61e59520943dc264";

} // namespace test_support
