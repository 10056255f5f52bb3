#include "cef/engine/runtime/CommandLine.h"

#include <mutex>

namespace cef_engine {
namespace {

std::string withoutDashes(std::string name) {
    size_t dashes = name.find_first_not_of('-');
    return dashes == std::string::npos ? std::string() : name.substr(dashes);
}

}  // namespace

CefRefPtr<CefCommandLine> CommandLineImpl::Copy() {
    CefRefPtr<CommandLineImpl> copy = new CommandLineImpl;
    copy->program_ = program_;
    copy->words_ = words_;
    return copy.get();
}

void CommandLineImpl::InitFromArgv(int argc, const char* const* argv) {
    if (readOnly_) return;
    Reset();
    if (argc <= 0 || !argv) return;
    program_ = argv[0] ? argv[0] : "";
    bool switchesDone = false;
    for (int i = 1; i < argc; ++i) {
        std::string w = argv[i] ? argv[i] : "";
        if (!switchesDone && w == "--") {
            switchesDone = true;
            continue;
        }
        if (!switchesDone && w.size() > 2 && w.compare(0, 2, "--") == 0) {
            size_t eq = w.find('=');
            if (eq == std::string::npos)
                words_.push_back({true, w.substr(2), "", false});
            else
                words_.push_back({true, w.substr(2, eq - 2), w.substr(eq + 1), true});
        } else {
            words_.push_back({false, w, "", false});
        }
    }
}

void CommandLineImpl::InitFromString(const CefString& command_line) {
    // Splits on spaces, honouring double quotes.
    std::vector<std::string> parts;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : command_line.ToString()) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) parts.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur.push_back(c);
            any = true;
        }
    }
    if (any) parts.push_back(cur);
    std::vector<const char*> argv;
    for (auto& p : parts) argv.push_back(p.c_str());
    InitFromArgv(static_cast<int>(argv.size()), argv.data());
}

void CommandLineImpl::Reset() {
    if (readOnly_) return;
    program_.clear();
    words_.clear();
}

void CommandLineImpl::GetArgv(std::vector<CefString>& argv) {
    argv.push_back(program_);
    for (const Word& w : words_) argv.push_back(text(w));
}

CefString CommandLineImpl::GetCommandLineString() {
    std::string s = program_;
    for (const Word& w : words_) {
        std::string t = text(w);
        s += ' ';
        s += t.find(' ') != std::string::npos ? "\"" + t + "\"" : t;
    }
    return s;
}

void CommandLineImpl::SetProgram(const CefString& program) {
    if (!readOnly_) program_ = program.ToString();
}

bool CommandLineImpl::HasSwitches() {
    for (const Word& w : words_)
        if (w.isSwitch) return true;
    return false;
}

CefString CommandLineImpl::GetSwitchValue(const CefString& name) {
    const Word* w = find(name.ToString());
    return w ? CefString(w->value) : CefString();
}

void CommandLineImpl::GetSwitches(SwitchMap& switches) {
    for (const Word& w : words_)
        if (w.isSwitch && !switches.count(w.name)) switches[w.name] = w.value;
}

void CommandLineImpl::AppendSwitch(const CefString& name) {
    if (!readOnly_) words_.push_back({true, withoutDashes(name.ToString()), "", false});
}

void CommandLineImpl::AppendSwitchWithValue(const CefString& name, const CefString& value) {
    if (!readOnly_) words_.push_back({true, withoutDashes(name.ToString()), value.ToString(), true});
}

bool CommandLineImpl::HasArguments() {
    for (const Word& w : words_)
        if (!w.isSwitch) return true;
    return false;
}

void CommandLineImpl::GetArguments(ArgumentList& arguments) {
    for (const Word& w : words_)
        if (!w.isSwitch) arguments.push_back(w.name);
}

void CommandLineImpl::AppendArgument(const CefString& argument) {
    if (!readOnly_) words_.push_back({false, argument.ToString(), "", false});
}

std::string CommandLineImpl::text(const Word& w) {
    if (!w.isSwitch) return w.name;
    return "--" + w.name + (w.hasValue ? "=" + w.value : std::string());
}

const CommandLineImpl::Word* CommandLineImpl::find(const std::string& name) const {
    std::string n = withoutDashes(name);
    for (const Word& w : words_)
        if (w.isSwitch && w.name == n) return &w;
    return nullptr;
}

CefRefPtr<CommandLineImpl> globalCommandLine() {
    static std::mutex mutex;
    static CefRefPtr<CommandLineImpl>* global = new CefRefPtr<CommandLineImpl>;
    std::lock_guard<std::mutex> lock(mutex);
    if (!*global) *global = new CommandLineImpl;
    return *global;
}

void setGlobalCommandLine(int argc, const char* const* argv) {
    CefRefPtr<CommandLineImpl> global = globalCommandLine();
    global->setReadOnly(false);
    global->InitFromArgv(argc, argv);
}

void setGlobalCommandLineReadOnly(bool readOnly) { globalCommandLine()->setReadOnly(readOnly); }

}  // namespace cef_engine
