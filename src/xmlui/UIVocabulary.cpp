#include "xmlui/UIVocabulary.h"

#include <cstring>

#include "hxvelmor/NoticeVocabulary.h"

// Constant-initialised arrays: they exist before any dynamic initialisation runs and
// no look-up ever writes them, which is what lets two threads share them unlocked.
// The names the module's notices carry come from the public vocabulary, which a
// host reads them by.
namespace {

const UIVocabularyEntry kStates[] = {
    {UIStateError, hxnotice::kStateError},
    {UIStateAttention, hxnotice::kStateAttention},
    {UIStateNonCompliant, hxnotice::kStateNonCompliant},
    {UIStateTransition, hxnotice::kStateTransition},
    {UIStateNeutral, hxnotice::kStateNeutral},
    {UIStateTrusted, hxnotice::kStateTrusted},
    {UIStateGood, hxnotice::kStateGood},
};

const UIVocabularyEntry kNoticeTypes[] = {
    {UINoticeTypeSetup, hxnotice::kTypeSetup},   {UINoticeTypePopup, hxnotice::kTypePopup},
    {UINoticeTypeUpdate, hxnotice::kTypeUpdate}, {UINoticeTypeQuit, hxnotice::kTypeQuit},
    {UINoticeTypeApilog, hxnotice::kTypeApilog}, {UINoticeTypeRefreshUi, hxnotice::kTypeRefreshUi},
};

const UIVocabularyEntry kControlTypes[] = {
    {UIControlTypeLabel, hxnotice::kLabelElement},
    {UIControlTypeButton, "button"},
    {UIControlTypeAutoSizeButton, "autosizebutton"},
    {UIControlTypeCheckbox, "checkbox"},
    {UIControlTypeCombobox, "combobox"},
    {UIControlTypePopup, "popup"},
    {UIControlTypeTextbox, "textbox"},
    {UIControlTypePasswordBox, "passwordbox"},
    {UIControlTypeTextArea, "textarea"},
    {UIControlTypeRadioGroup, "radiogroup"},
    {UIControlTypeMenuItem, "menuitem"},
    {UIControlTypeTrayState, hxnotice::kTrayStateElement},
    {UIControlTypeProgressMeter, "progressmeter"},
    {UIControlTypeCloseButton, "closebutton"},
    {UIControlTypeOutlineListBox, hxnotice::kOutlineListBoxElement},
    {UIControlTypeListBox, "listbox"},
    {UIControlTypeTimer, "timer"},
    {UIControlTypeWebBrowser, "webbrowser"},
};

const UIVocabularyEntry kEventTypes[] = {
    {UIEventTypeOnPress, "OnPress"},
    {UIEventTypeOnSelect, "OnSelect"},
    {UIEventTypeOnDoubleClick, "OnDoubleClick"},
    {UIEventTypeOnPressEnter, "OnPressEnter"},
    {UIEventTypeOnOK, "OnOK"},
    {UIEventTypeOnCancel, "OnCancel"},
    {UIEventTypeOnClose, "OnClose"},
    {UIEventTypeOnError, "OnError"},
};

const UIVocabularyEntry kEventTypeIds[] = {
    {UIEventTypeOnPress, "OnPressID"},
    {UIEventTypeOnSelect, "OnSelectID"},
    {UIEventTypeOnDoubleClick, "OnDoubleClickID"},
    {UIEventTypeOnPressEnter, "OnPressEnterID"},
    {UIEventTypeOnOK, "OnOKID"},
    {UIEventTypeOnCancel, "OnCancelID"},
    {UIEventTypeOnClose, "OnCloseID"},
    {UIEventTypeOnError, "OnErrorID"},
};

// Takes the array by reference, so a plain pointer, whose length is unknown, does not compile. The
// result is signed to match the values it is compared with.
template <std::size_t N>
constexpr std::int32_t Count(const UIVocabularyEntry (&)[N]) {
    return static_cast<std::int32_t>(N);
}

// The "none" values are defined as one past the last entry; keep the enums honest.
static_assert(sizeof(kStates) / sizeof(kStates[0]) == UIStateNone, "UIState table and enum differ");
// The six entries require UINoticeTypeNone to be 6; adding a notice type on one side only stops
// the build.
static_assert(sizeof(kNoticeTypes) / sizeof(kNoticeTypes[0]) == UINoticeTypeNone, "UINoticeType table and enum differ");
static_assert(sizeof(kControlTypes) / sizeof(kControlTypes[0]) == UIControlTypeNone,
              "UIControlType table and enum differ");
static_assert(sizeof(kEventTypes) / sizeof(kEventTypes[0]) == UIEventTypeNone, "UIEventType table and enum differ");
// Measured against the same UIEventTypeNone as kEventTypes, which keeps both event tables equally
// long.
static_assert(sizeof(kEventTypeIds) / sizeof(kEventTypeIds[0]) == UIEventTypeNone, "UIEventType ID table differs");

}  // namespace

// The count travels with the pointer because the array's size is lost once it is passed as a
// pointer.
const UIVocabularyTable kUIStateTable = {kStates, Count(kStates)};
const UIVocabularyTable kUINoticeTypeTable = {kNoticeTypes, Count(kNoticeTypes)};
const UIVocabularyTable kUIControlTypeTable = {kControlTypes, Count(kControlTypes)};
const UIVocabularyTable kUIEventTypeTable = {kEventTypes, Count(kEventTypes)};
const UIVocabularyTable kUIEventTypeIdTable = {kEventTypeIds, Count(kEventTypeIds)};

// The "none" value equals the count, so it falls out of range and gives "": UIStateNone is 7 with
// entries 0 to 6. For the tables here the result points to a string literal, which the caller must
// not free.
const char* UIVocabularyName(const UIVocabularyTable& table, std::int32_t value) {
    if (value < 0 || value >= table.count) {
        return "";
    }
    return table.entries[value].name;
}

const char* UIStateName(UIState state) { return UIVocabularyName(kUIStateTable, state); }
const char* UINoticeTypeName(UINoticeType type) { return UIVocabularyName(kUINoticeTypeTable, type); }
const char* UIControlTypeName(UIControlType type) { return UIVocabularyName(kUIControlTypeTable, type); }
const char* UIEventTypeName(UIEventType type) { return UIVocabularyName(kUIEventTypeTable, type); }
const char* UIEventTypeIdName(UIEventType type) { return UIVocabularyName(kUIEventTypeIdTable, type); }

// Compares case-sensitively and returns the first match. `value` is written only on a match, so a
// caller's default survives a miss.
bool UIVocabularyFind(const UIVocabularyTable& table, const char* name, std::int32_t& value) {
    // strcmp must not be given a null pointer, so null counts as an unknown name.
    if (name == nullptr) {
        return false;
    }
    for (std::int32_t i = 0; i < table.count; ++i) {
        if (std::strcmp(table.entries[i].name, name) == 0) {
            value = table.entries[i].value;
            return true;
        }
    }
    return false;
}

bool UIVocabularyFind(const UIVocabularyTable& table, const std::string& name, std::int32_t& value) {
    // A NUL inside the text makes it longer than any entry's name, so it matches none.
    if (name.find('\0') != std::string::npos) {
        return false;
    }
    // c_str() is compared only up to its first NUL; without the check above, "popup" followed by a
    // NUL and more text would be found as "popup".
    return UIVocabularyFind(table, name.c_str(), value);
}

// An unknown name gives UIControlTypeNone, which no table entry holds, so the result alone shows
// the miss.
UIControlType UIControlTypeFromName(const std::string& name) {
    std::int32_t value = UIControlTypeNone;
    return UIVocabularyFind(kUIControlTypeTable, name, value) ? static_cast<UIControlType>(value) : UIControlTypeNone;
}

bool IsUIControlTypeName(const std::string& name) {
    std::int32_t value = UIControlTypeNone;
    return UIVocabularyFind(kUIControlTypeTable, name, value);
}

// A separate overload because building a std::string from a null pointer is undefined; here null
// reaches the search as it is and gives UIControlTypeNone.
UIControlType UIControlTypeFromName(const char* name) {
    std::int32_t value = UIControlTypeNone;
    return UIVocabularyFind(kUIControlTypeTable, name, value) ? static_cast<UIControlType>(value) : UIControlTypeNone;
}

bool IsUIControlTypeName(const char* name) {
    std::int32_t value = UIControlTypeNone;
    return UIVocabularyFind(kUIControlTypeTable, name, value);
}

namespace {

// A template so that each kind of name reaches its own UIVocabularyFind overload, with the null or
// the NUL check that belongs to it. On false `type` keeps the caller's value, so the result must
// be checked before `type` is used.
template <class Name>
bool NoticeTypeFromName(const Name& name, UINoticeType& type) {
    std::int32_t value = UINoticeTypeNone;
    if (!UIVocabularyFind(kUINoticeTypeTable, name, value)) {
        return false;
    }
    type = static_cast<UINoticeType>(value);
    return true;
}

}  // namespace

// "setup" gives true and UINoticeTypeSetup; "Setup" or null gives false.
bool UINoticeTypeFromName(const char* name, UINoticeType& type) { return NoticeTypeFromName(name, type); }

bool UINoticeTypeFromName(const std::string& name, UINoticeType& type) { return NoticeTypeFromName(name, type); }
