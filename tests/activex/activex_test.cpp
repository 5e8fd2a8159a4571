// The ActiveX library stand-in and the BarTender wrapper, against a fake server.
#include "activex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <thread>

#include "activex_backend.h"
#include "bartender.h"
#include "fake_bartender.h"

namespace {

using fwtest::FakeBarTenderServer;

// An object that implements no BarTender interface.
class PlainObject : public activex::AutomationObject {};

// With no server set up in this test, creation fails with a negative status, and the output handle
// keeps the 77 it held before the call.
TEST(ActiveXCreate, WithoutServerTheClassIsNotRegistered) {
    CAObjHandle handle = 77;
    HRESULT status = BarTender_NewIBtApplication(nullptr, 1, 0, 0, &handle);
    EXPECT_EQ(status, static_cast<HRESULT>(0x80040154u));
    EXPECT_LT(status, 0);
    EXPECT_EQ(handle, 77);
}

// Each successful create adds one object to activex::ObjectCount and one request to the fake. The
// two calls check that the multithreading flag and locale reach the server unchanged, and that a
// null and an empty machine name both reach the local server.
TEST(ActiveXCreate, HandsTheRequestToTheServerAndGivesNewHandles) {
    FakeBarTenderServer server;
    std::size_t objectsBefore = activex::ObjectCount();
    CAObjHandle first = 0, second = 0;
    ASSERT_EQ(BarTender_NewIBtApplication(nullptr, 1, 0, 0, &first), S_OK);
    ASSERT_EQ(BarTender_NewIBtApplication("", 0, 1033, 0, &second), S_OK);
    EXPECT_NE(first, 0);
    EXPECT_NE(second, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(activex::ObjectCount(), objectsBefore + 2);

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].classId, "{B9425246-4131-11D2-BE48-004005A04EDF}");
    EXPECT_EQ(requests[0].interfaceId, "{75248841-42D0-11D2-B7D3-00104B639F6F}");
    EXPECT_EQ(requests[0].supportMultithreading, 1);
    EXPECT_EQ(requests[0].locale, 0u);
    EXPECT_EQ(requests[0].reserved, 0);
    EXPECT_EQ(requests[1].supportMultithreading, 0);
    EXPECT_EQ(requests[1].locale, 1033u);

    EXPECT_EQ(CA_DiscardObjHandle(first), S_OK);
    EXPECT_EQ(CA_DiscardObjHandle(second), S_OK);
    // A handle discarded once is no longer known, so a second discard of it reports an invalid
    // handle and the object count is not lowered twice.
    EXPECT_EQ(CA_DiscardObjHandle(second), E_CVIAUTO_INVALID_OBJ_HANDLE);
    EXPECT_EQ(activex::ObjectCount(), objectsBefore);
}

// A refused create, a named remote machine and a null output pointer each fail without touching
// the handle; of the first two only the refused create reaches the server, so Requests holds one
// entry.
TEST(ActiveXCreate, RefusalsLeaveTheHandleAlone) {
    FakeBarTenderServer server;
    CAObjHandle handle = 5;
    server.AnswerCreate(E_FAIL);
    EXPECT_EQ(BarTender_NewIBtApplication(nullptr, 1, 0, 0, &handle), E_FAIL);
    EXPECT_EQ(handle, 5);

    // No other machine is reachable; its server is never asked.
    server.AnswerCreate(S_OK);
    EXPECT_EQ(BarTender_NewIBtApplication("printhost", 1, 0, 0, &handle),
              RPC_S_SERVER_UNAVAILABLE_HR);
    EXPECT_EQ(handle, 5);
    EXPECT_EQ(server.Requests().size(), 1u);

    // A null output pointer is refused with E_POINTER.
    EXPECT_EQ(BarTender_NewIBtApplication(nullptr, 1, 0, 0, nullptr), E_POINTER);
}

// A server registered under the lower-case class id answers the wrapper's upper-case request, and
// unregistering it with the upper-case id removes it, so the next create reports
// REGDB_E_CLASSNOTREG.
TEST(ActiveXCreate, ClassIdsIgnoreCase) {
    activex::RegisterServer(
        "{b9425246-4131-11d2-be48-004005a04edf}",
        [](const activex::CreateRequest&, std::shared_ptr<activex::AutomationObject>& object) {
            // The server hands back an object without any BarTender interface; creation still
            // succeeds and gives a handle.
            object = std::make_shared<PlainObject>();
            return S_OK;
        });
    CAObjHandle handle = 0;
    EXPECT_EQ(BarTender_NewIBtApplication(nullptr, 1, 0, 0, &handle), S_OK);
    activex::UnregisterServer("{B9425246-4131-11D2-BE48-004005A04EDF}");
    CAObjHandle after = 0;
    EXPECT_EQ(BarTender_NewIBtApplication(nullptr, 1, 0, 0, &after), REGDB_E_CLASSNOTREG);

    // The object lacks IBtApplication: the wrapper's calls say so.
    ERRORINFO info{};
    EXPECT_EQ(BarTender_IBtApplicationQuit(handle, &info, 0), E_NOINTERFACE);
    EXPECT_EQ(info.sCode, E_NOINTERFACE);
    CA_DiscardObjHandle(handle);
}

// One row of the script test: the status the fake answers with, and the response text it gives
// back, absent when it gives none.
struct ScriptCase {
    const char* name;
    HRESULT status;
    std::optional<std::string> response;
};
// Lets gtest print a failing row by its name.
void PrintTo(const ScriptCase& row, std::ostream* out) { *out << row.name; }

class ActiveXScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ActiveXScript, ForwardsTheCallAndHandsBackTheResponse) {
    const ScriptCase& row = GetParam();
    FakeBarTenderServer server;
    CAObjHandle handle = 0;
    ASSERT_EQ(BarTender_NewIBtApplication(nullptr, 1, 0, 0, &handle), S_OK);
    server.LastApplication()->AnswerScript(row.status, row.response);
    // Counted after the create, so only blocks made by the script call show in the difference.
    std::size_t blocksBefore = activex::OutstandingAllocations();

    ERRORINFO info{};
    info.sCode = 12345;                               // left alone on success
    // Starting the response at an address that is not null and is no block shows that the call
    // writes it: the text when the fake gives one, null otherwise, whatever the status.
    char* response = reinterpret_cast<char*>(&info);  // overwritten in every case
    HRESULT status = BarTender_IBtApplicationXMLScript(
        handle, &info, "/p/BT Printer.xml", BarTender_ScriptSourceFile, nullptr, &response);
    EXPECT_EQ(status, row.status);
    auto scripts = server.LastApplication()->Scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].script, "/p/BT Printer.xml");
    EXPECT_EQ(scripts[0].sourceType, 1);
    // A null messages argument reaches the server as no messages requested.
    EXPECT_FALSE(scripts[0].messagesRequested);

    if (row.response) {
        ASSERT_NE(response, nullptr);
        EXPECT_STREQ(response, row.response->c_str());
        // The response is one block of the library's allocator, counted until CA_FreeMemory gives
        // it back; FailWithResponse shows that a failing status still hands the text back.
        EXPECT_EQ(activex::OutstandingAllocations(), blocksBefore + 1);
        CA_FreeMemory(response);
    } else {
        EXPECT_EQ(response, nullptr);
    }
    EXPECT_EQ(activex::OutstandingAllocations(), blocksBefore);

    // Only a negative status fills the ERRORINFO, with the status and the fake's description; S_OK
    // and S_FALSE leave sCode at 12345.
    if (row.status < 0) {
        EXPECT_EQ(info.sCode, row.status);
        EXPECT_STREQ(info.description, "the fake refused the script");
    } else {
        EXPECT_EQ(info.sCode, 12345);
    }
    CA_DiscardObjHandle(handle);
}

// Five rows cover success and S_FALSE with and without a response, and failures with and without
// one; the name function gives each instance the name of its row.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ActiveXScript,
    ::testing::Values(ScriptCase{"Ok", S_OK, std::string("<XMLScript/>")},
                      ScriptCase{"OkSilent", S_OK, std::nullopt},
                      ScriptCase{"False", S_FALSE, std::string("")},
                      ScriptCase{"FailWithResponse", E_FAIL, std::string("<Error/>")},
                      ScriptCase{"FailSilent", static_cast<HRESULT>(0x800706BEu), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Asking for a messages object marks the request on the server, yet the call writes 0 over the 99
// in place of a handle; a null response pointer is accepted, and BarTender_ScriptSourceText
// arrives as 0.
TEST(ActiveXScript, MessagesRequestedGetNoObject) {
    FakeBarTenderServer server;
    CAObjHandle handle = 0;
    ASSERT_EQ(BarTender_NewIBtApplication(nullptr, 1, 0, 0, &handle), S_OK);
    CAObjHandle messages = 99;
    EXPECT_EQ(BarTender_IBtApplicationXMLScript(handle, nullptr, "<x/>", BarTender_ScriptSourceText,
                                                &messages, nullptr),
              S_OK);
    EXPECT_EQ(messages, 0);
    auto scripts = server.LastApplication()->Scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_TRUE(scripts[0].messagesRequested);
    EXPECT_EQ(scripts[0].sourceType, 0);
    CA_DiscardObjHandle(handle);
}

// Each Quit reaches the fake with its save option, recorded in call order as {0, 2}; a failing
// answer fills info with the status and the source "BarTender.Application".
TEST(ActiveXQuit, ForwardsTheSaveOptionAndTheStatus) {
    FakeBarTenderServer server;
    CAObjHandle handle = 0;
    ASSERT_EQ(BarTender_NewIBtApplication(nullptr, 1, 0, 0, &handle), S_OK);
    auto application = server.LastApplication();
    EXPECT_EQ(BarTender_IBtApplicationQuit(handle, nullptr, 0), S_OK);
    application->AnswerQuit(E_FAIL);
    ERRORINFO info{};
    EXPECT_EQ(BarTender_IBtApplicationQuit(handle, &info, 2), E_FAIL);
    EXPECT_EQ(info.sCode, E_FAIL);
    EXPECT_STREQ(info.source, "BarTender.Application");
    EXPECT_EQ(application->Quits(), (std::vector<int>{0, 2}));
    CA_DiscardObjHandle(handle);
}

// Handles 0, -1 and 1 << 30 are not handles of live objects here, so both calls refuse them, the
// response stays null and info carries the invalid-handle status.
TEST(ActiveXHandles, UnknownHandlesAreRefused) {
    for (CAObjHandle handle : {0, -1, 1 << 30}) {
        ERRORINFO info{};
        char* response = nullptr;
        EXPECT_EQ(BarTender_IBtApplicationXMLScript(handle, &info, "x", 1, nullptr, &response),
                  E_CVIAUTO_INVALID_OBJ_HANDLE);
        EXPECT_EQ(response, nullptr);
        EXPECT_EQ(info.sCode, E_CVIAUTO_INVALID_OBJ_HANDLE);
        EXPECT_EQ(BarTender_IBtApplicationQuit(handle, nullptr, 0), E_CVIAUTO_INVALID_OBJ_HANDLE);
    }
}

// CA_FreeMemory frees only blocks the library handed out and still counts; a repeated free, null
// and a stack buffer are ignored, so the foreign text is intact and the count is back where it
// started.
TEST(ActiveXMemory, FreeIgnoresNullForeignAndFreedBlocks) {
    std::size_t before = activex::OutstandingAllocations();
    char* block = activex::AllocateText("abc");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(activex::OutstandingAllocations(), before + 1);
    CA_FreeMemory(block);
    CA_FreeMemory(block);  // a second free must not reach the heap
    CA_FreeMemory(nullptr);
    char foreign[4] = "xyz";
    CA_FreeMemory(foreign);
    EXPECT_STREQ(foreign, "xyz");
    EXPECT_EQ(activex::OutstandingAllocations(), before);
}

// Four threads each run 50 rounds of a script call and a create-and-discard on one shared handle:
// 4 × 50 = 200 scripts reach the one application, and 200 creates plus the first make 201
// requests.
TEST(ActiveXThreads, ConcurrentCallsOnOneObject) {
    FakeBarTenderServer server;
    CAObjHandle handle = 0;
    ASSERT_EQ(BarTender_NewIBtApplication(nullptr, 1, 0, 0, &handle), S_OK);
    auto application = server.LastApplication();
    application->AnswerScript(S_OK, std::string("done"));
    std::size_t before = activex::OutstandingAllocations();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([handle] {
            for (int i = 0; i < 50; ++i) {
                char* response = nullptr;
                if (BarTender_IBtApplicationXMLScript(handle, nullptr, "s", 1, nullptr,
                                                      &response) == S_OK) {
                    CA_FreeMemory(response);
                }
                CAObjHandle other = 0;
                if (BarTender_NewIBtApplication(nullptr, 1, 0, 0, &other) == S_OK) {
                    CA_DiscardObjHandle(other);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(application->Scripts().size(), 200u);
    EXPECT_EQ(server.Requests().size(), 201u);
    // Every response freed and every extra handle discarded brings the outstanding blocks back to
    // the count before the threads started.
    EXPECT_EQ(activex::OutstandingAllocations(), before);
    CA_DiscardObjHandle(handle);
}

}  // namespace
