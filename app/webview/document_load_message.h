#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace webview_app {

// What the render process tells the browser when a document has loaded.
struct DocumentLoadMessage {
  std::string name;
  int webview;
  std::string url;  // UTF-8
};

void WriteDocumentLoadJson(nlohmann::json& json, const DocumentLoadMessage& message);

// Compact text, members in key order, non-ASCII characters as raw UTF-8.
// Empty when a text in the value is not valid UTF-8.
std::optional<std::string> SerializeMessage(const nlohmann::json& json);

}  // namespace webview_app
