// A counted reference to a singleton for the span of one message.
#pragma once

template <typename T>
class CInstanceSmartPtr {
public:
    CInstanceSmartPtr() : m_pLog(T::getInstance()) {}
    virtual ~CInstanceSmartPtr() {
        if (m_pLog != nullptr) T::releaseInstance(m_pLog);
    }
    CInstanceSmartPtr(const CInstanceSmartPtr&) = delete;
    CInstanceSmartPtr& operator=(const CInstanceSmartPtr&) = delete;

    T* get() const { return m_pLog; }
    T* operator->() const { return m_pLog; }
    explicit operator bool() const { return m_pLog != nullptr; }

private:
    T* m_pLog;
};
