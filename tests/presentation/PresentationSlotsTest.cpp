// The presentation plug-in's slots as the host calls them: the state table,
// Init's argument checks, the buffer protocol of the two names, the host's
// string protocol, and the guard that keeps exceptions inside the module.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PresentationRig.h"
#include "support/InterfaceCase.h"

namespace {

using hxtest::PresentationTest;
using hxtest::T;

// ---------------------------------------------------------------------------
// State table

enum class State { Created, Initialized, Started };
// The values serve as indexes into kSlotNames, just as those of State do into kStateNames.
enum class Slot { Init, Start, Stop, Uninit };

// One row of the table: bring the plug-in to `from`, call `slot`, then expect `result` as the
// answer and `to` as the state it is left in.
struct StateCase {
    State from;
    Slot slot;
    int result;
    State to;
};

// Indexed by the enumerators' values, so the names must stay in the order of State and a new state
// needs its name here.
const char* const kStateNames[] = {"Created", "Initialized", "Started"};
const char* const kSlotNames[] = {"Init", "Start", "Stop", "Uninit"};

// Gives gtest a readable row for its messages; without it the bytes of the struct would be
// printed.
void PrintTo(const StateCase& c, std::ostream* os) {
    *os << kSlotNames[static_cast<int>(c.slot)] << " in " << kStateNames[static_cast<int>(c.from)];
}

// "StopInInitialized": the row's slot and the state it is called in.
std::string StateCaseName(const ::testing::TestParamInfo<StateCase>& info) {
    // Built without the blanks of PrintTo, which gtest does not accept in a test name. The names
    // are unique because the table holds each pair of slot and state once.
    return std::string(kSlotNames[static_cast<int>(info.param.slot)]) + "In" +
           kStateNames[static_cast<int>(info.param.from)];
}

// Rows that end in Started leave the plug-in that way. The base fixture declares the plug-in after
// the host and the log, so it is destroyed before them.
class StateTableTest : public PresentationTest, public ::testing::WithParamInterface<StateCase> {
protected:
    // Reaches the state by real calls, so a started plug-in has been through Init first. An ASSERT
    // in here ends this helper alone: the failure is recorded, but the test that called it goes
    // on.
    void Enter(State state) {
        if (state == State::Created) return;
        ASSERT_EQ(Init(), PluginResult::Ok);
        if (state == State::Started) {
            ASSERT_EQ(plugin.Start(), PluginResult::Ok);
        }
    }
    // Asks for initialisation first, so a plug-in that is not initialised counts as Created
    // whatever IsStarted says.
    State Current() const {
        if (!plugin.IsInitialized()) return State::Created;
        return plugin.IsStarted() ? State::Started : State::Initialized;
    }
    int Call(Slot slot) {
        switch (slot) {
            case Slot::Init: return Init();
            case Slot::Start: return plugin.Start();
            case Slot::Stop: return plugin.Stop();
            case Slot::Uninit: return plugin.Uninit();
        }
        // The four slots return from the switch; this line is there for a value outside the
        // enumeration.
        return 0;
    }
};

TEST_P(StateTableTest, AnswersAndMovesAsTheTableSays) {
    const StateCase& c = GetParam();
    Enter(c.from);
    EXPECT_EQ(Call(c.slot), c.result);
    // Checked besides the answer because a refused call must not move the plug-in: a second Start
    // answers OperationFailed and leaves it Started.
    EXPECT_EQ(Current(), c.to);
}

// Twelve rows, three states times four slots. Uninit is refused while started, so the way back is
// Stop and then Uninit, after which the state is Created and Init is accepted once more.
INSTANTIATE_TEST_SUITE_P(
    Table, StateTableTest,
    ::testing::Values(StateCase{State::Created, Slot::Init, PluginResult::Ok, State::Initialized},
                      StateCase{State::Created, Slot::Start, PluginResult::OperationFailed, State::Created},
                      StateCase{State::Created, Slot::Stop, PluginResult::OperationFailed, State::Created},
                      StateCase{State::Created, Slot::Uninit, PluginResult::OperationFailed, State::Created},
                      StateCase{State::Initialized, Slot::Init, PluginResult::AlreadyInitialized, State::Initialized},
                      StateCase{State::Initialized, Slot::Start, PluginResult::Ok, State::Started},
                      StateCase{State::Initialized, Slot::Stop, PluginResult::OperationFailed, State::Initialized},
                      StateCase{State::Initialized, Slot::Uninit, PluginResult::Ok, State::Created},
                      StateCase{State::Started, Slot::Init, PluginResult::AlreadyInitialized, State::Started},
                      StateCase{State::Started, Slot::Start, PluginResult::OperationFailed, State::Started},
                      StateCase{State::Started, Slot::Stop, PluginResult::Ok, State::Initialized},
                      StateCase{State::Started, Slot::Uninit, PluginResult::OperationFailed, State::Started}),
    StateCaseName);

TEST_F(PresentationTest, RefusedSlotsSendNothingAndLogNothing) {
    EXPECT_EQ(plugin.Start(), PluginResult::OperationFailed);
    EXPECT_EQ(plugin.Stop(), PluginResult::OperationFailed);
    ASSERT_EQ(Init(), PluginResult::Ok);
    EXPECT_EQ(plugin.Stop(), PluginResult::OperationFailed);
    // Init itself succeeded above, so this also shows that binding the host sends nothing.
    EXPECT_TRUE(host.Events().empty());
    // The API object is not made by Init, and a refused Start leaves none behind either.
    EXPECT_FALSE(plugin.HasApiObject());
    EXPECT_TRUE(log.Events().empty());
}

// ---------------------------------------------------------------------------
// Init's arguments: the host is checked first, then context and strings.

struct InitCase {
    const char* name;
    // The three flags choose between a real pointer and null for the argument of the same name.
    bool context;
    bool host;
    bool strings;
    int result;
};

class InitArgumentsTest : public PresentationTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(InitArgumentsTest, RefusalChangesNothing) {
    const InitCase& c = GetParam();
    // The fake host serves as both host and string table. With both of them null the answer is
    // NullHost, which shows that the host is checked first.
    EXPECT_EQ(plugin.Init(c.context ? &context : nullptr, 3, c.host ? &host : nullptr, c.strings ? &host : nullptr),
              c.result);
    EXPECT_FALSE(plugin.IsInitialized());
    std::uint32_t length = 0;
    // Used as a probe for a kept string table. Without one the display name is empty and needs 1
    // byte for its closing zero; with one the answer would be the size of text 495.
    EXPECT_EQ(plugin.GetDisplayName(nullptr, &length), PluginResult::BufferTooSmall);
    EXPECT_EQ(length, 1u) << "no string table was kept";
    EXPECT_EQ(host.StringRequests(495), 0);
    // Would answer AlreadyInitialized had the refused call left the plug-in initialised.
    EXPECT_EQ(Init(), PluginResult::Ok) << "a correct Init still works";
}

INSTANTIATE_TEST_SUITE_P(Table, InitArgumentsTest,
                         ::testing::Values(InitCase{"NullHost", true, false, true, PluginResult::NullHost},
                                           InitCase{"NullHostAndStrings", true, false, false, PluginResult::NullHost},
                                           InitCase{"NullEverything", false, false, false, PluginResult::NullHost},
                                           InitCase{"NullContext", false, true, true, PluginResult::NullArgument},
                                           InitCase{"NullStrings", true, true, false, PluginResult::NullArgument}),
                         [](const ::testing::TestParamInfo<InitCase>& info) { return info.param.name; });

TEST_F(PresentationTest, UninitUnbindsTheHost) {
    ASSERT_EQ(Init(), PluginResult::Ok);
    ASSERT_EQ(plugin.Uninit(), PluginResult::Ok);
    // With a host bound this command gives a log record and a quit notice, so the empty event list
    // below shows that the host was let go.
    EXPECT_TRUE(plugin.OnApiCommand("NotifyExitForUpdate"));
    EXPECT_TRUE(host.Events().empty());
    std::uint32_t length = 0;
    EXPECT_EQ(plugin.GetDisplayName(nullptr, &length), PluginResult::BufferTooSmall);
    EXPECT_EQ(length, 1u) << "no string table is kept";
    EXPECT_EQ(host.StringRequests(495), 0);
}

// ---------------------------------------------------------------------------
// GetName and GetDisplayName: the buffer protocol

constexpr const char* kModuleName = "com.corvath.halvex.presentation.velmor";

// One call of GetName or GetDisplayName, with the buffer and capacity given and the answer, length
// and text expected.
struct BufferCase {
    const char* name;
    bool displayName;
    bool initialized;
    bool withBuffer;
    std::uint32_t lengthIn;  // the capacity given
    int result;
    // With BufferTooSmall this is the size needed, closing zero included. With Ok it equals the
    // capacity given: 60 stays 60 although the name takes 39.
    std::uint32_t lengthOut;
    const char* text;  // what the buffer holds afterwards; null: untouched
};

class BufferProtocolTest : public PresentationTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(BufferProtocolTest, AnswersWithTheSizeOrTheText) {
    const BufferCase& c = GetParam();
    if (c.initialized) {
        ASSERT_EQ(Init(), PluginResult::Ok);
    }
    // The filler makes a stray write visible. The 64 bytes exceed the capacities in the table, so
    // a write somewhat past the stated length still lands inside the vector.
    std::vector<char> buffer(64, '#');
    std::uint32_t length = c.lengthIn;
    // A null buffer turns the call into a question for the size. The length given with it is then
    // no capacity: 60 would be room enough, yet the answer is BufferTooSmall.
    char* b = c.withBuffer ? buffer.data() : nullptr;
    EXPECT_EQ(c.displayName ? plugin.GetDisplayName(b, &length) : plugin.GetName(b, &length), c.result);
    EXPECT_EQ(length, c.lengthOut);
    if (c.text != nullptr) {
        // Also proves the closing zero, since the text would otherwise run on into the filler.
        EXPECT_STREQ(buffer.data(), c.text);
    } else {
        // Compares the 64 bytes as a whole, so a partial copy made before the refusal would be
        // caught.
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(64, '#')) << "buffer untouched";
    }
}

// 38 characters and the closing zero make 39. A capacity of 38 would hold the letters but not the
// zero, and is refused.
const std::uint32_t kNameSize = static_cast<std::uint32_t>(std::strlen(kModuleName) + 1);
// 9 for the fake host's "text-495": 8 characters and the closing zero.
const std::uint32_t kDisplaySize = static_cast<std::uint32_t>(T(495).size() + 1);

// The name is constant and answers before Init; the display name comes from the host's strings and
// is empty until then. Even so an empty name needs one byte, into which the closing zero is
// written, so DisplayBeforeInitOneByte ends with "" and not with the filler.
INSTANTIATE_TEST_SUITE_P(
    Table, BufferProtocolTest,
    ::testing::Values(
        BufferCase{"NameNullBuffer", false, false, false, 0, PluginResult::BufferTooSmall, kNameSize, nullptr},
        BufferCase{"NameNullBufferLargeLength", false, false, false, 60, PluginResult::BufferTooSmall, kNameSize,
                   nullptr},
        BufferCase{"NameNoRoomForZero", false, false, true, kNameSize - 1, PluginResult::BufferTooSmall, kNameSize,
                   nullptr},
        BufferCase{"NameExactFit", false, false, true, kNameSize, PluginResult::Ok, kNameSize, kModuleName},
        BufferCase{"NameRoomToSpare", false, true, true, 60, PluginResult::Ok, 60, kModuleName},
        BufferCase{"DisplayNullBuffer", true, true, false, 0, PluginResult::BufferTooSmall, kDisplaySize, nullptr},
        BufferCase{"DisplayNoRoomForZero", true, true, true, kDisplaySize - 1, PluginResult::BufferTooSmall,
                   kDisplaySize, nullptr},
        BufferCase{"DisplayExactFit", true, true, true, kDisplaySize, PluginResult::Ok, kDisplaySize, "text-495"},
        BufferCase{"DisplayBeforeInitNullBuffer", true, false, false, 0, PluginResult::BufferTooSmall, 1, nullptr},
        BufferCase{"DisplayBeforeInitOneByte", true, false, true, 1, PluginResult::Ok, 1, ""}),
    [](const ::testing::TestParamInfo<BufferCase>& info) { return info.param.name; });

TEST_F(PresentationTest, NullLengthIsRefused) {
    ASSERT_EQ(Init(), PluginResult::Ok);
    char buffer[64] = {};
    EXPECT_EQ(plugin.GetName(buffer, nullptr), PluginResult::NullArgument);
    EXPECT_EQ(plugin.GetDisplayName(nullptr, nullptr), PluginResult::NullArgument);
    EXPECT_EQ(host.StringRequests(495), 0) << "refused before the host is asked";
}

// ---------------------------------------------------------------------------
// The host's string table: two calls per text, nothing kept

TEST_F(PresentationTest, EveryTextIsAskedForAgainWithTwoCalls) {
    ASSERT_EQ(Init(), PluginResult::Ok);
    host.SetText(495, "Display Name");
    char buffer[64] = {};
    std::uint32_t length = sizeof buffer;
    EXPECT_EQ(plugin.GetDisplayName(buffer, &length), PluginResult::Ok);
    EXPECT_STREQ(buffer, "Display Name");
    // One call for the size and one for the text. The second round below brings the count to 4 and
    // shows the new wording, so the plug-in holds no copy of the first.
    EXPECT_EQ(host.StringRequests(495), 2);
    host.SetText(495, "Renamed");
    // The parameter is capacity on the way in and size on the way out, so it is set afresh before
    // the call.
    length = sizeof buffer;
    EXPECT_EQ(plugin.GetDisplayName(buffer, &length), PluginResult::Ok);
    EXPECT_STREQ(buffer, "Renamed");
    EXPECT_EQ(host.StringRequests(495), 4);
}

// A text used twice in one notice is asked for twice: two calls per use.
enum class Builder { InitialStatus, EmptyLists };

struct RequestCase {
    const char* name;
    Builder builder;
    int id;
    // Calls to the host for this id, which is twice the number of uses.
    int requests;
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class TextPerUseTest : public PresentationTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(TextPerUseTest, EveryUseAsksTheHost) {
    const RequestCase& c = GetParam();
    ASSERT_EQ(Init(), PluginResult::Ok);
    const hxpresentation::HostText text = HostTexts();
    if (c.builder == Builder::InitialStatus) {
        // The finished notice is dropped on purpose; the test looks at the requests made while it
        // was built.
        hxpresentation::InitialStatusNotice(text);
    } else {
        hxpresentation::EmptyOverviewList(text);
        hxpresentation::EmptyConnectionInfoList(text);
        hxpresentation::EmptyIpv4StatisticsList(text);
    }
    EXPECT_EQ(host.StringRequests(c.id), c.requests);
}

// Text 496 is both status and tray text, two uses and so 4 calls. Text 33 has 2 + 1 + 8 = 11 uses
// over the three empty lists, so 22 calls. Text 507 is fetched for the comparison with the
// encryption key, one use and 2 calls. A builder that stored a text and used it twice would lower
// these numbers.
INSTANTIATE_TEST_SUITE_P(Table, TextPerUseTest,
                         ::testing::Values(RequestCase{"InitialStatusAndTray", Builder::InitialStatus, 496, 4},
                                           RequestCase{"InitialSecondStatus", Builder::InitialStatus, 497, 2},
                                           RequestCase{"InitialTitleOnce", Builder::InitialStatus, 495, 2},
                                           // Two overview values and its title check, eight connection values.
                                           RequestCase{"EmptyListsMissingValues", Builder::EmptyLists, 33, 22},
                                           RequestCase{"EmptyListsEncryptedKey", Builder::EmptyLists, 507, 2}),
                         [](const ::testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

TEST_F(PresentationTest, TextTheHostDoesNotHaveIsEmpty) {
    ASSERT_EQ(Init(), PluginResult::Ok);
    host.RemoveText(495);
    EXPECT_EQ(hxpresentation::LoadHostString(&host, 495), "");
    EXPECT_EQ(host.StringRequests(495), 1) << "no second call after a refused first";
    // A text that exists but is empty is a different case from a missing one, yet it gives the
    // same result.
    host.SetText(496, "");
    EXPECT_EQ(hxpresentation::LoadHostString(&host, 496), "");
    // Neither case is treated as an error, so nothing is logged.
    EXPECT_TRUE(log.Events().empty());
}

// ---------------------------------------------------------------------------
// The constant slots

using hxtest::InterfaceCase;

class PresentationInterfaceTest : public PresentationTest, public ::testing::WithParamInterface<InterfaceCase> {};

TEST_P(PresentationInterfaceTest, AnswersItsOwnNameWhateverTheVersion) {
    // The version is passed along but does not count: the plug-in's own name is accepted with 0
    // and with 7.
    EXPECT_EQ(plugin.IsInterfaceSupported(GetParam().name, GetParam().version), GetParam().supported);
}

// The name has to match as a whole and in letter case. The module's name, which GetName returns,
// is longer by ".velmor" and is not an interface name. A null name is answered with false.
INSTANTIATE_TEST_SUITE_P(
    Names, PresentationInterfaceTest,
    ::testing::Values(InterfaceCase{"Own", "com.corvath.halvex.presentation", 0, true},
                      InterfaceCase{"OwnOtherVersion", "com.corvath.halvex.presentation", 7, true},
                      InterfaceCase{"ApiInterface", "com.corvath.halvex.velmor.api", 0, false},
                      InterfaceCase{"OtherLetterCase", "com.corvath.halvex.Presentation", 0, false},
                      InterfaceCase{"TrailingBlank", "com.corvath.halvex.presentation ", 0, false},
                      InterfaceCase{"ModuleName", "com.corvath.halvex.presentation.velmor", 0, false},
                      InterfaceCase{"Prefix", "com.corvath.halvex", 0, false},
                      InterfaceCase{"Null", nullptr, 0, false}),
    hxtest::InterfaceCaseName);

TEST_F(PresentationTest, AvailableAndWithoutOptionalOperationsInEveryState) {
    // The first pass runs before Init and the second after it, with the same answers expected.
    for (int step = 0; step < 2; ++step) {
        EXPECT_TRUE(plugin.IsAvailable());
        EXPECT_EQ(plugin.OptionalOperation1(1, 2, 3, 4), PluginResult::NotSupported);
        EXPECT_EQ(plugin.OptionalOperation1(0, 0, 0, 0), PluginResult::NotSupported);
        EXPECT_EQ(plugin.OptionalOperation2(0xffffffffu), PluginResult::NotSupported);
        if (step == 0) {
            ASSERT_EQ(Init(), PluginResult::Ok);
        }
    }
    EXPECT_TRUE(host.Events().empty());
}

// ---------------------------------------------------------------------------
// Exceptions stop at the slot

TEST_F(PresentationTest, ExceptionInASlotIsLoggedAndAnsweredAsAFailure) {
    ASSERT_EQ(Init(), PluginResult::Ok);
    host.ThrowOnText(495);
    std::uint32_t length = 0;
    EXPECT_EQ(plugin.GetDisplayName(nullptr, &length), PluginResult::OperationFailed);
    // The host throws before a size is known, so the caller's length keeps the value it came with.
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(CountErrors("Caught exception - host failed on text 495", "CKestrixPresentationPlugin::GetDisplayName"),
              1u);
    // Needed because the next failure has the same message. CountErrors would find the old record
    // too, count 2 and object to its GetDisplayName label.
    log.Clear();

    // Start fails in its first notice: nothing is started, nothing is made.
    EXPECT_EQ(plugin.Start(), PluginResult::OperationFailed);
    EXPECT_FALSE(plugin.IsStarted());
    EXPECT_FALSE(plugin.HasApiObject());
    // The first notice needs text 495 for its title, so the exception comes while it is still
    // being built and the host receives nothing.
    EXPECT_TRUE(host.Notices().empty());
    EXPECT_EQ(CountErrors("Caught exception - host failed on text 495", "CKestrixPresentationPlugin::Start"), 1u);

    // Giving the text a value also ends the throwing, so the same plug-in can be started without
    // another Init.
    host.SetText(495, "back");
    EXPECT_EQ(plugin.Start(), PluginResult::Ok) << "the plug-in is still usable";
    EXPECT_EQ(plugin.Stop(), PluginResult::Ok);
}

TEST_F(PresentationTest, ExceptionInAHandlerEndsOnlyThatUpdate) {
    ASSERT_EQ(Init(), PluginResult::Ok);
    StatusSnapshot status;
    status.AgentStatus = "ok";
    status.strV4ProtectionStatus = "open";
    // Text 501 is first needed for the status notice. The log record comes before that and needs
    // no host text, so it has already gone out when the exception is thrown.
    host.ThrowOnText(501);
    // The handler still answers true; the failure shows in the log and in the missing notices, not
    // in the answer.
    EXPECT_TRUE(plugin.OnApiStatus(&status));
    EXPECT_EQ(hxtest::Kinds(NoticeTexts()), std::vector<std::string>{"apilog:status"});
    EXPECT_EQ(CountErrors("Caught exception - host failed on text 501", "CKestrixPresentationPlugin::OnApiStatus"), 1u);
    // The status is remembered at the end of the handling. Were it stored earlier, a failed
    // "agentUnavailable" would make the next one look like a repeat and be dropped.
    EXPECT_EQ(plugin.LastAgentStatus(), "") << "an update that did not finish is not remembered";

    host.SetText(501, "open again");
    EXPECT_TRUE(plugin.OnApiStatus(&status));
    // One log record from the failed update and four notices from this one.
    EXPECT_EQ(host.NoticeCount(), 5u) << "the next status is handled in full";
}

}  // namespace
