/*
 * Checks how a document-load notice becomes a message for the core's render service. A URL that is
 * not valid UTF-8 gives no serialised text. RenderApp sends only once it has a service whose value
 * factory exists. CountingRenderService acts as both that service and its factory, so one object
 * sees each send and makes string creation fail.
 */
#include <gtest/gtest.h>

#include "document_load_message.h"
#include "doubles/unowned.h"
#include "render_app.h"

namespace webview_app {
namespace {

// The bytes \xff\xfe make the URL invalid UTF-8; SerializeMessage must return nullopt, and an
// exception escaping it would fail the test too.
TEST(DocumentLoadMessage, InvalidUtf8IsNotSerialisedAndNothingIsThrown) {
  nlohmann::json json;
  WriteDocumentLoadJson(json, DocumentLoadMessage{"DocumentLoad", 1, "https://x.example/\xff\xfe"});
  EXPECT_EQ(SerializeMessage(json), std::nullopt);
}

// Counts what reaches the core's render service.
class CountingRenderService : public webview_test::Unowned<IKRVRenderService>,
                              public webview_test::Unowned<ValueFactory> {
 public:
  void STDMETHODCALLTYPE SendValue(int, krv_process_id_t, IStringValue* value) override {
    ++sent;
    sent_null += value == nullptr;
  }
  void STDMETHODCALLTYPE UnusedSlot1() override {}
  ValueFactory* STDMETHODCALLTYPE GetValueFactory() override { return has_factory ? this : nullptr; }
  // A factory that cannot make the value: the message still goes out, as null.
  HRESULT STDMETHODCALLTYPE CreateStringValue(const char*, IStringValue** value) override {
    *value = nullptr;
    return E_OUTOFMEMORY;
  }

  bool has_factory = true;
  int sent = 0;
  int sent_null = 0;
};

// The first call has no service and must send nothing. After SetRenderService, the failing factory
// still yields one send with a null value. Release returning 0 shows the test's AddRef is the only
// reference left.
TEST(RenderApp, DocumentLoadNeedsARenderService) {
  RenderApp* render = new RenderApp();
  render->AddRef();
  render->OnDocumentLoad(1, L"https://x.example/");

  CountingRenderService service;
  render->SetRenderService(&service);
  render->OnDocumentLoad(1, L"https://x.example/");
  EXPECT_EQ(service.sent, 1);
  EXPECT_EQ(service.sent_null, 1);
  EXPECT_EQ(render->Release(), 0u);
}

// Unlike a factory that fails, a missing factory stops the message before any send.
TEST(RenderApp, ServiceWithoutValueFactorySendsNothing) {
  RenderApp* render = new RenderApp();
  render->AddRef();
  CountingRenderService service;
  service.has_factory = false;
  render->SetRenderService(&service);
  render->OnDocumentLoad(1, L"https://x.example/");
  EXPECT_EQ(service.sent, 0);
  EXPECT_EQ(render->Release(), 0u);
}

}  // namespace
}  // namespace webview_app
