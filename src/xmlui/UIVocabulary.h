// The closed vocabularies of the host's XML UI language. Each table pairs
// a value with a name; a value is also its entry's index, and each enumeration has a
// "none" value one past its last entry. The tables are constant arrays, complete
// before any code runs and never written, so both module threads read them at once
// without a lock.
#pragma once

#include <cstdint>
#include <string>

enum UIState : std::int32_t {
    UIStateError = 0,
    UIStateAttention = 1,
    UIStateNonCompliant = 2,
    UIStateTransition = 3,
    UIStateNeutral = 4,
    UIStateTrusted = 5,
    UIStateGood = 6,
    UIStateNone = 7,
};

enum UINoticeType : std::int32_t {
    UINoticeTypeSetup = 0,
    UINoticeTypePopup = 1,
    UINoticeTypeUpdate = 2,
    UINoticeTypeQuit = 3,
    UINoticeTypeApilog = 4,
    UINoticeTypeRefreshUi = 5,
    UINoticeTypeNone = 6,
};

enum UIControlType : std::int32_t {
    UIControlTypeLabel = 0,
    UIControlTypeButton = 1,
    UIControlTypeAutoSizeButton = 2,
    UIControlTypeCheckbox = 3,
    UIControlTypeCombobox = 4,
    UIControlTypePopup = 5,
    UIControlTypeTextbox = 6,
    UIControlTypePasswordBox = 7,
    UIControlTypeTextArea = 8,
    UIControlTypeRadioGroup = 9,
    UIControlTypeMenuItem = 10,
    UIControlTypeTrayState = 11,
    UIControlTypeProgressMeter = 12,
    UIControlTypeCloseButton = 13,
    UIControlTypeOutlineListBox = 14,
    UIControlTypeListBox = 15,
    UIControlTypeTimer = 16,
    UIControlTypeWebBrowser = 17,
    UIControlTypeNone = 18,
};

enum UIEventType : std::int32_t {
    UIEventTypeOnPress = 0,
    UIEventTypeOnSelect = 1,
    UIEventTypeOnDoubleClick = 2,
    UIEventTypeOnPressEnter = 3,
    UIEventTypeOnOK = 4,
    UIEventTypeOnCancel = 5,
    UIEventTypeOnClose = 6,
    UIEventTypeOnError = 7,
    UIEventTypeNone = 8,
};

struct UIVocabularyEntry {
    std::int32_t value;
    const char* name;
};

// One table: its entries in value order and their number.
struct UIVocabularyTable {
    const UIVocabularyEntry* entries;
    std::int32_t count;
};

extern const UIVocabularyTable kUIStateTable;
extern const UIVocabularyTable kUINoticeTypeTable;
extern const UIVocabularyTable kUIControlTypeTable;
extern const UIVocabularyTable kUIEventTypeTable;    // "OnPress", ...
extern const UIVocabularyTable kUIEventTypeIdTable;  // "OnPressID", ... (same values)

// Name of a value: the entry's name, or "" for a value without entry (the none value,
// negative or larger values). The result has static storage; never null.
const char* UIVocabularyName(const UIVocabularyTable& table, std::int32_t value);
const char* UIStateName(UIState state);
const char* UINoticeTypeName(UINoticeType type);
const char* UIControlTypeName(UIControlType type);
const char* UIEventTypeName(UIEventType type);
const char* UIEventTypeIdName(UIEventType type);

// First entry (in value order) whose name equals name exactly (same length, same
// bytes); false when there is none. A null name has no entry.
bool UIVocabularyFind(const UIVocabularyTable& table, const char* name, std::int32_t& value);
bool UIVocabularyFind(const UIVocabularyTable& table, const std::string& name, std::int32_t& value);

// The control type of an element name; UIControlTypeNone when it names no control.
UIControlType UIControlTypeFromName(const char* name);
UIControlType UIControlTypeFromName(const std::string& name);

// True when some UIControlType entry has exactly this name (never for "" or null).
bool IsUIControlTypeName(const char* name);
bool IsUIControlTypeName(const std::string& name);

// The notice type of a name; false (type untouched) when no entry has that name.
bool UINoticeTypeFromName(const char* name, UINoticeType& type);
bool UINoticeTypeFromName(const std::string& name, UINoticeType& type);
