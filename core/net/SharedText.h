// A text that one thread may replace while others read it without a lock:
// readers always get either the old or the new text, never a mixture.
#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace Moravel {

class SharedText {
public:
    SharedText() : text_(std::make_shared<const std::string>()) {}
    SharedText(std::string value) : text_(std::make_shared<const std::string>(std::move(value))) {}
    SharedText(const SharedText& other) : text_(other.text_.load()) {}
    SharedText& operator=(const SharedText& other) {
        text_.store(other.text_.load());
        return *this;
    }
    SharedText& operator=(std::string value) {
        text_.store(std::make_shared<const std::string>(std::move(value)));
        return *this;
    }

    std::string get() const { return *text_.load(); }
    operator std::string() const { return get(); }
    bool empty() const { return text_.load()->empty(); }
    void clear() { *this = std::string(); }

private:
    std::atomic<std::shared_ptr<const std::string>> text_;
};

} // namespace Moravel
