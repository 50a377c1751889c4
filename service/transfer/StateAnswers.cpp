/*
 * Writes state answers as JSON text. ListText serialises a list entry by entry, and
 * transferAnswerText splices the finished text in as it stands, without building one large
 * Json::Value. Call finish once, after the last add: it moves the text out.
 */
#include "transfer/StateAnswers.h"

#include "common/Json.h"
#include "parse/Utf8.h"

#include <json/writer.h>
#include <sstream>

namespace trivane::service {

ListText::ListText(size_t expectedBytes) {
    text_.reserve(expectedBytes);
    text_ += '[';
    Json::StreamWriterBuilder builder;
    builder["indentation"] = ""; // as writeJson writes
    writer_.reset(builder.newStreamWriter());
}

ListText::~ListText() = default;

void ListText::add(const Json::Value& entry) {
    if (!first_)
        text_ += ',';
    first_ = false;
    std::ostringstream out;
    writer_->write(repairedTexts(entry), &out);
    text_ += out.view();
}

// With no entries added the result is "[]".
std::string ListText::finish() {
    text_ += ']';
    return std::move(text_);
}

std::string transferAnswerText(const std::string& listText, bool passive, const std::string& peerDeviceId) {
    // The members after "file", which comes first in the written object.
    Json::Value rest;
    rest["state"] = "transfer";
    rest["passive"] = passive;
    rest["peer_device_id"] = peerDeviceId;
    const std::string restText = writeJson(rest); // {"passive":...}
    std::string text;
    text.reserve(listText.size() + restText.size() + 16);
    text += "{\"file\":";
    text += listText;
    text += ',';
    // Starting at index 1 drops the opening brace of restText, so {"passive":true,...} continues
    // the object already begun with "file" and its closing brace ends it.
    text.append(restText, 1);
    return text;
}

std::string stateAnswerText(const std::string& state) {
    Json::Value answer;
    answer["state"] = state;
    return writeJson(answer);
}

} // namespace trivane::service
