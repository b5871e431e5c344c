#include "render_app.h"

#include "document_load_message.h"
#include "utf8.h"

namespace webview_app {
namespace {

// Serialises the value and hands it to the render service for the browser
// process. A value that cannot be serialised, or a service without a value
// factory, sends nothing.
void SendJsonMessage(IKRVRenderService& render_service, krv_process_id_t target, int webview,
                     const nlohmann::json& json) {
  const std::optional<std::string> text = SerializeMessage(json);
  if (!text) return;
  ValueFactory* factory = render_service.GetValueFactory();
  if (factory == nullptr) return;
  IStringValue* value = nullptr;
  factory->CreateStringValue(text->c_str(), &value);
  render_service.SendValue(webview, target, value);
  if (value != nullptr) value->Release();
}

}  // namespace

void RenderApp::OnDocumentLoad(int webview, const wchar_t* url) {
  if (render_service_ == nullptr) return;
  // Nothing thrown here may reach the core.
  try {
    const DocumentLoadMessage message{"DocumentLoad", webview, WideToUtf8(url != nullptr ? url : L"")};
    nlohmann::json json;
    WriteDocumentLoadJson(json, message);
    SendJsonMessage(*render_service_, target_process_, webview, json);
  } catch (...) {
  }
}

}  // namespace webview_app
