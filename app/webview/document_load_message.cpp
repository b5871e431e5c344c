/*
 * Builds the JSON object for a document-load notice and turns it into text, returning an empty
 * result when the JSON library throws.
 */
#include "document_load_message.h"

namespace webview_app {

void WriteDocumentLoadJson(nlohmann::json& json, const DocumentLoadMessage& message) {
  json = nlohmann::json::object();
  json["type"] = message.name;
  json["webview"] = static_cast<int64_t>(message.webview);
  json["url"] = message.url;
}

std::optional<std::string> SerializeMessage(const nlohmann::json& json) {
  try {
    return json.dump();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace webview_app
