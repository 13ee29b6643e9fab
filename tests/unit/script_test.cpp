#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "channel_scripts_win.hpp"
#include "kelto/script.hpp"
#include "sign_in/sign_in.hpp"

namespace {

std::string hex(std::string_view bytes) {
    std::string out;
    char buffer[3];
    for (unsigned char c : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02x", c);
        out += buffer;
    }
    return out;
}

// Runs `program` with node and returns what it printed.
std::string run_node(const std::string& program) {
    const auto path =
        std::filesystem::temp_directory_path() / ("kelto-script-" + std::to_string(::getpid()) + ".js");
    std::ofstream(path, std::ios::binary) << program;
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(("node " + path.string() + " 2>&1").c_str(), "r"),
                                               ::pclose);
    char buffer[4096];
    for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) {
        output.append(buffer, n);
    }
    std::filesystem::remove(path);
    return output;
}

std::vector<std::string> hostile_corpus() {
    std::vector<std::string> corpus = {
        "plain",
        "",
        "it's",
        "say \"hi\"",
        "back\\slash",
        "\\'",
        "line\nbreak",
        "cr\rlf\r\n",
        "</script><script>alert(1)</script>",
        "\xE2\x80\xA8 and \xE2\x80\xA9",
        "\xF0\x9F\x9A\x9A emoji",
        "\xEF\xBF\xBD",
        "'); window.pwned = true; ('",
        "${template}`",
        "\\u0027",
        std::string(4096, 'k') + "'\\",
    };
    std::string controls;
    for (int c = 1; c < 0x20; ++c) {
        controls.push_back(static_cast<char>(c));
    }
    controls.push_back('\0');
    corpus.push_back(controls);
    return corpus;
}

TEST(JsSingleQuoted, EvaluatesBackToExactlyTheInput) {
    const auto corpus = hostile_corpus();
    std::string program = "const cases = [\n";
    for (const auto& text : corpus) {
        const std::string literal = kelto::js_single_quoted(text);
        ASSERT_EQ(literal.front(), '\'');
        ASSERT_EQ(literal.back(), '\'');
        program += "  [" + literal + ", '" + hex(text) + "'],\n";
    }
    program +=
        "];\nlet bad = 0;\nfor (const [value, expected] of cases) {\n"
        "  const got = Buffer.from(value, 'utf8').toString('hex');\n"
        "  if (got !== expected) { bad++; console.log('MISMATCH ' + expected + ' -> ' + got); }\n"
        "}\nconsole.log('checked ' + cases.length + ' bad ' + bad);\n";
    EXPECT_EQ(run_node(program), "checked " + std::to_string(corpus.size()) + " bad 0\n");
}

TEST(TokenHandBack, CallsThePageFunctionOnceWithTheTokenOnlyOnTheServiceOrigin) {
    const std::string origin = "https://gra.example.pl";
    std::string program =
        "function run(script, origin, define) {\n"
        "  const calls = [];\n"
        "  globalThis.window = { location: { origin } };\n"
        "  if (define) window.__appGoogleToken = (...args) => calls.push(args);\n"
        "  try { (0, eval)(script); } catch (e) { return 'threw ' + e; }\n"
        "  return JSON.stringify(calls.map(a => [a.length, Buffer.from(a[0], 'utf8').toString('hex')]));\n"
        "}\n";
    const auto corpus = hostile_corpus();
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        const std::string script = dovrenna::token_hand_back_script(corpus[i], origin + ":443");
        program += "console.log(run(" + kelto::js_single_quoted(script) + ", '" + origin + "', true));\n";
    }
    const std::string script = dovrenna::token_hand_back_script("secret", origin);
    program += "console.log(run(" + kelto::js_single_quoted(script) + ", '" + origin + "', false));\n";
    program +=
        "console.log(run(" + kelto::js_single_quoted(script) + ", 'https://evil.example.com', true));\n";
    program += "console.log(typeof window.pwned);\n";

    std::string expected;
    for (const auto& token : corpus) {
        expected += "[[1,\"" + hex(token) + "\"]]\n";
    }
    expected += "[]\n[]\nundefined\n";
    EXPECT_EQ(run_node(program), expected);
}

TEST(SignInUrl, IsTheLoginPageWithThePort) {
    EXPECT_EQ(dovrenna::sign_in_url("https://gra.example.pl", 1), "https://gra.example.pl/app-login?port=1");
    EXPECT_EQ(dovrenna::sign_in_url("http://127.0.0.1:8765", 65535),
              "http://127.0.0.1:8765/app-login?port=65535");
}

}  // namespace

namespace {

// The Windows channel script in a simulated page: `origin` and whether it is the top frame decide
// whether it installs anything; calls travel as posted messages and replies resolve them.
std::string run_windows_channel(const std::string& origin, bool top, const std::string& actions) {
    return run_node(
        "const posted = []; const listeners = [];\n"
        "const window = { chrome: { webview: { postMessage: (m) => posted.push(m),\n"
        "  addEventListener: (type, f) => { if (type === 'message') listeners.push(f); } } } };\n"
        "window.top = " + std::string(top ? "window" : "{}") + ";\n"
        "const location = { origin: '" + origin + "' };\n"
        "const reply = (data) => listeners.forEach((f) => f({ data }));\n" +
        kelto::win::page_call_script() + "\n" + actions);
}

TEST(WindowsChannelScript, LocalTopFrameGetsACallFunctionThatTravelsAsMessages) {
    const std::string out = run_windows_channel("http://kelto.localhost", true, R"JS(
const api = window.__KELTO_INTERNALS__;
const first = api.invoke('plugin:app|name');
const second = api.invoke('plugin:opener|open_url', { url: 'file:///x' });
console.log(JSON.stringify(posted));
reply({ id: 2, ok: false, error: 'Not allowed to open url file:///x' });
reply({ id: 99, ok: true, value: 'stray' });
reply({ id: 1, ok: true, value: 'Dovrenna' });
first.then((v) => console.log('first ' + v));
second.catch((e) => console.log('second ' + e));
console.log(Object.isFrozen(api), Object.getOwnPropertyDescriptor(window, '__KELTO_INTERNALS__').writable);
)JS");
    EXPECT_EQ(out,
              "[{\"id\":1,\"cmd\":\"plugin:app|name\",\"args\":{}},"
              "{\"id\":2,\"cmd\":\"plugin:opener|open_url\",\"args\":{\"url\":\"file:///x\"}}]\n"
              "true false\n"
              "first Dovrenna\n"
              "second Not allowed to open url file:///x\n");
}

TEST(WindowsChannelScript, OtherOriginsAndFramesGetNothing) {
    for (const auto& [origin, top] : {std::pair{"https://dovrenna.pl", true}, std::pair{"http://kelto.localhost", false},
                                      std::pair{"http://kelto.localhost.evil.example", true}}) {
        EXPECT_EQ(run_windows_channel(origin, top, "console.log(typeof window.__KELTO_INTERNALS__, listeners.length);"),
                  "undefined 0\n")
            << origin << " top=" << top;
    }
    EXPECT_EQ(kelto::win::local_only("run();"),
              "if (location.origin === 'http://kelto.localhost' && window === window.top) {\nrun();\n}");
}

}  // namespace
