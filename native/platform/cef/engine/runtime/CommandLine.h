// The engine's command lines: a program, switches ("--name" or "--name=value") and arguments in
// the order given, and the global command line of this process, read once at start-up and
// writable only while the application processes it.
// Thread: any, one thread at a time per object; the global one is made under a lock.
#pragma once

#include <string>
#include <vector>

#include "cef/cef_command_line.h"

namespace cef_engine {

class CommandLineImpl : public CefCommandLine {
public:
    bool IsValid() override { return true; }
    bool IsReadOnly() override { return readOnly_; }
    CefRefPtr<CefCommandLine> Copy() override;
    void InitFromArgv(int argc, const char* const* argv) override;
    void InitFromString(const CefString& command_line) override;
    void Reset() override;
    void GetArgv(std::vector<CefString>& argv) override;
    CefString GetCommandLineString() override;
    CefString GetProgram() override { return program_; }
    void SetProgram(const CefString& program) override;
    bool HasSwitches() override;
    bool HasSwitch(const CefString& name) override { return find(name.ToString()) != nullptr; }
    CefString GetSwitchValue(const CefString& name) override;
    void GetSwitches(SwitchMap& switches) override;
    void AppendSwitch(const CefString& name) override;
    void AppendSwitchWithValue(const CefString& name, const CefString& value) override;
    bool HasArguments() override;
    void GetArguments(ArgumentList& arguments) override;
    void AppendArgument(const CefString& argument) override;

    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }

private:
    // One switch or argument in the order given; switch names are kept without the leading dashes.
    struct Word {
        bool isSwitch;
        std::string name;
        std::string value;
        bool hasValue;
    };

    static std::string text(const Word& w);
    // The first occurrence wins, as the engine reads switches.
    const Word* find(const std::string& name) const;

    std::string program_;
    std::vector<Word> words_;
    bool readOnly_ = false;
    IMPLEMENT_REFCOUNTING(CommandLineImpl);
};

// The command line of this process; empty until setGlobalCommandLine.
CefRefPtr<CommandLineImpl> globalCommandLine();
// Reads the process's arguments into the global command line (writable afterwards).
void setGlobalCommandLine(int argc, const char* const* argv);
void setGlobalCommandLineReadOnly(bool readOnly);

}  // namespace cef_engine
