// A host class derived from the module's Plugin, compiled with the MSVC C++
// ABI and linked against the module's import library: Plugin's constructors,
// destructor and copy assignment are the DLL's, under their decorated names.
#include "MsvcAbi.h"

namespace {

int g_alive = 0;
int g_destroyed = 0;

class HostPlugin : public Plugin {
public:
    explicit HostPlugin(int tag) : m_tag(tag) { ++g_alive; }
    HostPlugin(const HostPlugin& other) : Plugin(other), m_tag(other.m_tag + 100) { ++g_alive; }
    ~HostPlugin() override {
        --g_alive;
        ++g_destroyed;
    }
    HostPlugin& operator=(const HostPlugin& other) {
        Plugin::operator=(other);
        m_tag = other.m_tag;
        return *this;
    }
    bool IsInterfaceSupported(const char* interfaceName, u32 version) override {
        return strcmp(interfaceName, "host.own") == 0 && version == static_cast<u32>(m_tag);
    }
    int Tag() const { return m_tag; }

private:
    int m_tag;
};

}  // namespace

int HostMain(int, char**) {
    Report report;
    {
        HostPlugin first(1);
        Plugin& base = first;
        report.Check(base.IsInterfaceSupported("host.own", 1), "slot 0 through Plugin&: the host's own override");
        report.Check(!base.IsInterfaceSupported("host.own", 2), "slot 0 through Plugin&: its own answer");

        HostPlugin copy(first);
        report.Equal("copy constructor: the derived part copied", copy.Tag(), 101);
        report.Check(static_cast<Plugin&>(copy).IsInterfaceSupported("host.own", 101),
                     "the copy has the derived class's table");

        HostPlugin other(5);
        Plugin& target = other;
        Plugin& assigned = (target = base);
        report.Check(&assigned == &target, "Plugin::operator= answers the object itself");
        report.Check(target.IsInterfaceSupported("host.own", 5), "Plugin::operator= copies nothing, the table stays");
        other = first;
        report.Equal("the derived assignment", other.Tag(), 1);
        report.Equal("objects alive", g_alive, 3);
    }
    report.Equal("destructors run at the end of the scope", g_destroyed, 3);

    // On the heap, deleted through the base: the host's own slot 1.
    Plugin* heap = new HostPlugin(9);
    report.Check(heap->IsInterfaceSupported("host.own", 9), "a heap object through Plugin*");
    delete heap;
    report.Equal("delete through Plugin*: the derived destructor ran", g_destroyed, 4);
    report.Equal("objects alive", g_alive, 0);
    return report.Finish("msvc-derived");
}
