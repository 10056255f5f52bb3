/*
 * Keeps a command line as a program plus one ordered list of words, and turns it into that form
 * from argv or a string and back again. Parsing from a string splits it into words and passes them
 * to the argv parser, so both routes follow the same switch rules. Lookups scan the list from the
 * front, while the append methods add at its end. One lazily made instance serves as the process's
 * global command line; the functions in cef_engine fill it and switch its read-only flag, which
 * turns the changing methods into silent no-ops.
 */
#include "platform/cef/cef_command_line.h"

#include <mutex>

#include "platform/cef/engine/Engine.h"

namespace {

// One switch or argument in the order given; switch names are kept without the leading dashes.
struct Word {
    bool isSwitch;
    std::string name;
    std::string value;
    // Tells "--name=" from "--name": both have an empty value, but only the first is written back
    // with its "=".
    bool hasValue;
};

class CommandLineImpl : public CefCommandLine {
public:
    bool IsValid() override { return true; }
    bool IsReadOnly() override { return readOnly_; }
    // The read-only flag is not copied, so a copy of a read-only command line can be changed.
    CefRefPtr<CefCommandLine> Copy() override {
        CommandLineImpl* c = new CommandLineImpl;
        c->program_ = program_;
        c->words_ = words_;
        return c;
    }
    void InitFromArgv(int argc, const char* const* argv) override {
        if (readOnly_) return;
        // Comes before the argc check, so an empty argv still clears the earlier contents.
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
            // A word with a single dash, such as "-x", fails this test and is kept as an argument
            // with its dash.
            if (!switchesDone && w.size() > 2 && w.compare(0, 2, "--") == 0) {
                // Only the first "=" separates. For "--lang=a=b" it is at index 6, so the name is
                // the 4 characters from index 2, "lang", and the value is "a=b".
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
    void InitFromString(const CefString& command_line) override {
        // Splits on spaces, honouring double quotes.
        std::vector<std::string> parts;
        std::string cur;
        // `any` records that a word has begun, even if it has no characters yet: a pair of quotes
        // with nothing between them gives an empty word, while a run of spaces gives none. Quotes
        // may also open inside a word, so --dir="a b" becomes the single word --dir=a b.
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
        // These pointers refer to the strings in `parts`, which must stay unchanged until
        // InitFromArgv returns; it copies what it keeps.
        std::vector<const char*> argv;
        for (auto& p : parts) argv.push_back(p.c_str());
        InitFromArgv(static_cast<int>(argv.size()), argv.data());
    }
    void Reset() override {
        if (readOnly_) return;
        program_.clear();
        words_.clear();
    }
    void GetArgv(std::vector<CefString>& argv) override {
        // Appends to the caller's vector without clearing it; the program takes the first added
        // place even when it is empty.
        argv.push_back(program_);
        for (const Word& w : words_) argv.push_back(text(w));
    }
    CefString GetCommandLineString() override {
        std::string s = program_;
        for (const Word& w : words_) {
            std::string t = text(w);
            s += ' ';
            // Quotes go round the whole word, as in "--dir=a b", which InitFromString reads back
            // as one word.
            s += t.find(' ') != std::string::npos ? "\"" + t + "\"" : t;
        }
        return s;
    }
    CefString GetProgram() override { return program_; }
    void SetProgram(const CefString& program) override {
        if (!readOnly_) program_ = program.ToString();
    }
    bool HasSwitches() override {
        for (const Word& w : words_)
            if (w.isSwitch) return true;
        return false;
    }
    bool HasSwitch(const CefString& name) override { return find(name.ToString()) != nullptr; }
    CefString GetSwitchValue(const CefString& name) override {
        const Word* w = find(name.ToString());
        // An absent switch and one without a value both give an empty string; HasSwitch tells them
        // apart.
        return w ? CefString(w->value) : CefString();
    }
    void GetSwitches(SwitchMap& switches) override {
        // The count test keeps the first of repeated switches, in agreement with GetSwitchValue.
        // Entries already in the caller's map are kept too.
        for (const Word& w : words_)
            if (w.isSwitch && !switches.count(w.name)) switches[w.name] = w.value;
    }
    void AppendSwitch(const CefString& name) override {
        if (!readOnly_) words_.push_back({true, strip(name.ToString()), "", false});
    }
    void AppendSwitchWithValue(const CefString& name, const CefString& value) override {
        // Adds a word and replaces none. If the switch is already present, GetSwitchValue goes on
        // returning the earlier value, though GetArgv lists both.
        if (!readOnly_) words_.push_back({true, strip(name.ToString()), value.ToString(), true});
    }
    bool HasArguments() override {
        for (const Word& w : words_)
            if (!w.isSwitch) return true;
        return false;
    }
    void GetArguments(ArgumentList& arguments) override {
        for (const Word& w : words_)
            if (!w.isSwitch) arguments.push_back(w.name);
    }
    void AppendArgument(const CefString& argument) override {
        if (!readOnly_) words_.push_back({false, argument.ToString(), "", false});
    }

    void setReadOnly(bool ro) { readOnly_ = ro; }

private:
    // Lets callers name a switch as "lang" or "--lang", both when appending and when looking it
    // up.
    static std::string strip(std::string n) {
        while (!n.empty() && n[0] == '-') n.erase(0, 1);
        return n;
    }
    static std::string text(const Word& w) {
        if (!w.isSwitch) return w.name;
        return "--" + w.name + (w.hasValue ? "=" + w.value : std::string());
    }
    // The first occurrence wins, as the engine reads switches.
    const Word* find(const std::string& name) const {
        std::string n = strip(name);
        for (const Word& w : words_)
            if (w.isSwitch && w.name == n) return &w;
        return nullptr;
    }

    std::string program_;
    std::vector<Word> words_;
    bool readOnly_ = false;
    IMPLEMENT_REFCOUNTING(CommandLineImpl);
};

// Guards the creation and reading of g_global, not the contents of the object it points to.
std::mutex g_globalMutex;
CefRefPtr<CommandLineImpl> g_global;

}  // namespace

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() { return new CommandLineImpl; }

CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine() {
    std::lock_guard<std::mutex> lock(g_globalMutex);
    if (!g_global) g_global = new CommandLineImpl;
    return g_global.get();
}

namespace cef_engine {

void setGlobalCommandLine(int argc, const char* const* argv) {
    CefRefPtr<CefCommandLine> global = CefCommandLine::GetGlobalCommandLine();
    // The downcast holds because g_global is only ever assigned a CommandLineImpl.
    auto* impl = static_cast<CommandLineImpl*>(global.get());
    // Must come first, since InitFromArgv does nothing on a read-only object. The object stays
    // writable afterwards, until setGlobalCommandLineReadOnly(true).
    impl->setReadOnly(false);
    impl->InitFromArgv(argc, argv);
}

void setGlobalCommandLineReadOnly(bool readOnly) {
    CefRefPtr<CefCommandLine> global = CefCommandLine::GetGlobalCommandLine();
    static_cast<CommandLineImpl*>(global.get())->setReadOnly(readOnly);
}

}  // namespace cef_engine
