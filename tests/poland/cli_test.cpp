// The command-line tool, run as a person runs it: output and exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct outcome {
    // The exit status, or -1 if the shell did not end by exiting.
    int status;
    std::string out;  // standard output, and standard error after it when asked
};

// Wraps an argument for the shell so that spaces, *, & and parentheses reach the tool unchanged. A
// single quote inside closes the string, adds an escaped quote and opens it again: a'b becomes
// 'a'\''b'. An empty argument becomes '' and still counts as one, which the row that compiles an
// empty text needs.
std::string quoted(const std::string &arg)
{
    std::string q = "'";
    for (char ch : arg)
        q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return q + "'";
}

// Runs the tool through the shell and waits for it to end. Without with_stderr the error text is
// thrown away, so a row then sees standard output alone.
outcome tool(const std::vector<std::string> &args, bool with_stderr = false)
{
    std::string cmd = quoted(POLAND_TOOL);
    for (const std::string &a : args)
        cmd += " " + quoted(a);
    cmd += with_stderr ? " 2>&1" : " 2>/dev/null";
    FILE *pipe = popen(cmd.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    outcome o{-1, ""};
    char chunk[4096];
    // Reads until the pipe is empty before closing it, as closing early could cut the tool off
    // while it writes. Appending by length keeps whatever bytes come.
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        o.out.append(chunk, n);
    // pclose gives a wait status, not an exit code, so the code is taken out only after a normal
    // exit. No row expects -1, so any other ending fails the test.
    int raw = pclose(pipe);
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return o;
}

struct cli_case {
    std::vector<std::string> args;
    int status;
    // An empty string is found in any output, so a row that leaves this empty checks the status
    // alone.
    std::string expected;  // a part of the output
    bool with_stderr;
    // Needed where extra output would be wrong, such as code printed after a failed compilation; a
    // search for a part would not notice it.
    bool whole = false;    // expected is the whole output
};

// Names the row in test listings and failures. Arguments are joined without quotes, so an empty
// one shows only as an extra space.
std::ostream &operator<<(std::ostream &os, const cli_case &c)
{
    for (const std::string &a : c.args)
        os << a << " ";
    return os;
}

class Cli : public testing::TestWithParam<cli_case> {};

TEST_P(Cli, OutputAndStatus)
{
    const cli_case &c = GetParam();
    outcome o = tool(c.args, c.with_stderr);
    // The output is added to the failure because the tool's own message usually tells why the
    // status differs.
    EXPECT_EQ(o.status, c.status) << o.out;
    if (c.whole)
        EXPECT_EQ(o.out, c.expected);
    else
        EXPECT_NE(o.out.find(c.expected), std::string::npos) << "output:\n" << o.out;
}

// The last 508 bytes of a zero block of 516, each with its leading space so that it joins onto the
// 8 written out in the 7/0 row. That row ends with the closing quote, so a block of another length
// fails too.
const std::string zeros_after_8 = [] {
    std::string s;
    for (int k = 0; k < 516 - 8; ++k)
        s += " 00";
    return s;
}();

// Changed bytes are listed by hexadecimal offset. For i2=70000, which is 0x11170, the result stays
// 70000 but the variable keeps 1170, so offset 2 gets 70 and offset 3 gets 11. Entry -1 runs the
// whole list on one block, which is how c10*2 finds the 7 stored before it and gives 14. The
// --json option is tried both before and after the command.
INSTANTIATE_TEST_SUITE_P(Commands, Cli, testing::Values(
    cli_case{{"compile", "1+2*3"}, 0,
             "length: 17\ncode: 04 01 00 00 00 04 02 00 00 00 04 03 00 00 00 0C 0A\n", false},
    cli_case{{"compile", "--json", "i4 = 5"}, 0,
             "{\"command\":\"compile\",\"text\":\"i4 = 5\",\"length\":9,"
             "\"code\":\"06 04 00 04 05 00 00 00 19\",\"compiled\":true}\n", false},
    cli_case{{"list", "1+2,,c0=3,"}, 0,
             "length: 23\ncode: 0B 04 01 00 00 00 04 02 00 00 00 0A 09 05 00 00 04 03 00 00 00 19 00\n"
             "entry 0: 04 01 00 00 00 04 02 00 00 00 0A   <- 1+2\n"
             "entry 1: 05 00 00 04 03 00 00 00 19   <- c0=3\n", false},
    cli_case{{"run", "c0++", "--data", "05"}, 0,
             "result: 5\nmessages: none\nchanged 0000: 05 -> 06\n", false},
    cli_case{{"run", "i2=70000"}, 0, "result: 70000\nmessages: none\nchanged 0002: 00 -> 70\nchanged 0003: 00 -> 11\n", false},
    cli_case{{"--json", "run", "l4 = -1", "--size", "8", "--data", "01 02"}, 0,
             "\"result\":-1,\"messages\":[],\"data\":\"01 02 00 00 FF FF FF FF\","
             "\"changed\":[{\"offset\":4,\"before\":\"00\",\"after\":\"FF\"},", false},
    cli_case{{"run", "c513 + c513"}, 0,
             "message: error1 このメッセージが出たら開発担当に連絡下さい\n"
             "message: error1 このメッセージが出たら開発担当に連絡下さい\n", false},
    cli_case{{"run", "--json", "7/0"}, 0, "\"result\":0,\"messages\":[],\"data\":\"00 00 00 00 00 00 00 00" + zeros_after_8 + "\"", false},
    cli_case{{"run-list", "1+2,c10=7,c10*2", "-1"}, 0, "result: 14\nmessages: none\nchanged 000A: 00 -> 07\n", false},
    cli_case{{"run-list", "--json", "1+2,c10=7,c10*2", "0"}, 0, "\"entry\":0,\"result\":3,", false},
    cli_case{{"--version"}, 0, "poland 1.0\n", false, true}));

// A failed compilation says why beside a caret at the fault, and prints no
// code.
INSTANTIATE_TEST_SUITE_P(Failures, Cli, testing::Values(
    cli_case{{"compile", "1 2"}, 1,
             "poland: the text does not compile (column 3)\n  1 2\n    ^ text after the end of the expression\n",
             true, true},
    cli_case{{"compile", "c0 = = 1"}, 1,
             "poland: the text does not compile (column 6)\n  c0 = = 1\n       ^ an operand is missing here\n",
             true, true},
    cli_case{{"compile", "(1+2"}, 1, "(column 5)\n  (1+2\n      ^ unclosed parenthesis: ')' is missing here\n", true},
    cli_case{{"compile", "c0 = 1;"}, 1, "(column 7)\n  c0 = 1;\n        ^ ';' starts no token\n", true},
    cli_case{{"compile", "c0 + x4"}, 1, "^ unknown variable kind 'x': variables are c, i or l\n", true},
    cli_case{{"compile", ""}, 1, "^ there is no expression\n", true},
    cli_case{{"compile", "1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1))))))))))))))))"}, 1,
             "(column 49)\n", true},
    cli_case{{"compile", "1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1))))))))))))))))"}, 1,
             "^ too deep: its values need more than the calculator's 16 cells\n", true},
    cli_case{{"compile", "--json", "1+"}, 1,
             "{\"command\":\"compile\",\"text\":\"1+\",\"length\":0,\"compiled\":false,\"stop_column\":3,"
             "\"reason\":\"an operand is missing here\"}\n", false, true},
    cli_case{{"list", "1+2,x,3"}, 1,
             "poland: the piece \"x\" does not compile and leaves no entry (column 5)\n"
             "  1+2,x,3\n      ^ unknown variable kind 'x': variables are c, i or l\n", true},
    cli_case{{"run", "1 +* 2"}, 1,
             "poland: the text does not compile (column 4)\n  1 +* 2\n     ^ an operand is missing here\n", true, true},
    cli_case{{"run", "--json", "1 +* 2"}, 1, "\"compiled\":false,\"stop_column\":4,", false},
    cli_case{{"run-list", "1,2)", "-1"}, 1, "result: 1\n", false},
    // An entry number beyond the list says so, and nothing runs.
    cli_case{{"run-list", "1+2", "5"}, 1, "poland: entry 5 is beyond the list, whose entries are 0 to 0\n", true},
    cli_case{{"run-list", "x", "0"}, 1, "poland: entry 0 is beyond the list, which has no entries\n", true},
    cli_case{{"run-list", "--json", "1+2", "1"}, 1,
             "\"entry\":1,\"error\":\"entry 1 is beyond the list, whose entries are 0 to 0\"}\n", false}));

// 5,000 entries "c0=1" of 9 code bytes each: the list holds 3,276 of them
// (its code stays within 32767 bytes); the rest are named, not dropped.
const std::string five_thousand_entries = [] {
    std::string s = "c0=1";
    for (int k = 1; k < 5000; ++k)
        s += ",c0=1";
    return s;
}();

INSTANTIATE_TEST_SUITE_P(ListLimit, Cli, testing::Values(
    cli_case{{"list", five_thousand_entries}, 1,
             "poland: the piece \"c0=1\" leaves no entry: the list is full: with this entry its code would pass "
             "32767 bytes\n", true},
    cli_case{{"list", five_thousand_entries}, 1, "entry 3275: ", false},
    cli_case{{"--json", "list", five_thousand_entries}, 1, "\"length\":32761,", false}));

// Messages in JSON are lines without their line feed. Every object is valid
// JSON: bytes of a text that are not UTF-8 become escaped characters of the
// same numbers; UTF-8 passes as it is.
INSTANTIATE_TEST_SUITE_P(Json, Cli, testing::Values(
    cli_case{{"--json", "run", "c513"}, 0,
             "\"messages\":[\"error1 このメッセージが出たら開発担当に連絡下さい\"]", false},
    cli_case{{"--json", "compile", "1+\x82\xA0"}, 1, "\"text\":\"1+\\u0082\\u00A0\"", false},
    cli_case{{"--json", "compile", "1+\xE3\x81"}, 1, "\"text\":\"1+\\u00E3\\u0081\"", false},
    cli_case{{"--json", "compile", "1+\xC0\xAF"}, 1, "\"text\":\"1+\\u00C0\\u00AF\"", false},
    cli_case{{"--json", "compile", "1+あ"}, 1, "\"text\":\"1+あ\"", false},
    cli_case{{"--json", "list", "1,\xFF"}, 1, "{\"text\":\"\\u00FF\",\"stop_column\":3", false}));

// A constant or an offset beyond its range does not compile.
INSTANTIATE_TEST_SUITE_P(Ranges, Cli, testing::Values(
    cli_case{{"compile", "c0 = 4294967296"}, 1,
             "(column 6)\n  c0 = 4294967296\n       ^ a constant too large for its width (c 255, i 65535, l "
             "4294967295)\n", true},
    cli_case{{"compile", "c4294967295"}, 1, "^ a variable's offset beyond 65535\n", true},
    cli_case{{"compile", std::string(100000, '9')}, 1, "^ a constant too large for its width", true},
    cli_case{{"compile", "4294967295 + 255c + 65535i + i65535"}, 0, "length: ", false}));

// Every usage error is one line with the tool's name first, naming what
// was meant where a word is near a command or an option.
INSTANTIATE_TEST_SUITE_P(Usage, Cli, testing::Values(
    cli_case{{"--help"}, 0, "compile", false},
    cli_case{{"help"}, 0, "Usage: poland [OPTIONS] SUBCOMMAND", false},
    cli_case{{"help", "run"}, 0, "--data", false},
    cli_case{{"run", "--help"}, 0, "What the operators do:\n  c0++ stores at once", false},
    cli_case{{"--help"}, 0, "&& and || always work out both sides", false},
    cli_case{{}, 2, "poland: a command is needed: compile, list, run or run-list (poland --help tells more)\n",
             true, true},
    cli_case{{"compile"}, 2, "poland: TEXT is required (poland compile --help tells more)\n", true, true},
    cli_case{{"compile", "1", "2"}, 2,
             "poland: the following argument was not expected: 2 (poland compile --help tells more)\n", true, true},
    cli_case{{"comple", "1"}, 2,
             "poland: unknown command \"comple\"; did you mean compile? (poland --help lists the commands)\n", true,
             true},
    cli_case{{"--json", "rnu-list", "1", "0"}, 2, "poland: unknown command \"rnu-list\"; did you mean run-list?",
             true},
    cli_case{{"frobnicate", "1"}, 2,
             "poland: unknown command \"frobnicate\": the commands are compile, list, run and run-list\n", true,
             true},
    cli_case{{"run", "1", "--dat", "05"}, 2,
             "poland: unknown option --dat; did you mean --data? (poland run --help lists its options)\n", true,
             true},
    cli_case{{"--jsn", "compile", "1"}, 2, "poland: unknown option --jsn; did you mean --json?", true},
    cli_case{{"--vresion"}, 2, "poland: unknown option --vresion; did you mean --version?", true},
    // A text that starts with '-' reads as an option: the way to give it.
    cli_case{{"compile", "-c0"}, 2,
             "poland: -c0 is no option; a TEXT that starts with '-' goes last, after '--': poland compile -- -c0\n",
             true, true},
    cli_case{{"run", "--data", "05", "--c0"}, 2, "after '--': poland run -- --c0\n", true},
    cli_case{{"run", "--data", "05", "--", "--c0"}, 0, "changed 0000: 05 -> 04\n", false},
    cli_case{{"run", "1", "--size", "abc"}, 2,
             "poland: could not convert: --size = abc (poland run --help tells more)\n", true, true},
    cli_case{{"run", "1", "--data", "zz"}, 2, "poland: --data is not hexadecimal bytes: zz\n", true, true},
    cli_case{{"run", "1", "--data", "01 02 03", "--size", "2"}, 2, "poland: --data holds 3 bytes, more than --size 2\n",
             true, true},
    cli_case{{"run", "l600"}, 2, "poland: l600 needs 604 bytes of data block", true},
    cli_case{{"run-list", "c0,l514", "-1"}, 2, "poland: l514 needs 518 bytes", true},
    cli_case{{"run-list", "1", "x"}, 2, "poland: could not convert: NUM = x (poland run-list --help tells more)\n",
             true, true},
    cli_case{{"run-list", "1", "-5"}, 2, "poland: NUM must be -1", true}));

// What the operators do where a reader might guess otherwise, as the help
// and the README state it: a post-increment stores at once, so a variable
// read later in the expression holds the new value while the expression's
// result is the old one; && and || work out both sides; = shares their
// level; a prefix binds before a postfix; a store into a constant or a
// worked-out value changes no data.
INSTANTIATE_TEST_SUITE_P(Semantics, Cli, testing::Values(
    cli_case{{"run", "c1 = c0++", "--data", "05"}, 0,
             "result: 6\nmessages: none\nchanged 0000: 05 -> 06\nchanged 0001: 00 -> 06\n", false},
    cli_case{{"run", "c0++", "--data", "05"}, 0, "result: 5\nmessages: none\nchanged 0000: 05 -> 06\n", false},
    cli_case{{"run", "c0 && c1++", "--data", "00 07"}, 0, "result: 0\nmessages: none\nchanged 0001: 07 -> 08\n",
             false},
    cli_case{{"run", "c0 || c1--", "--data", "01 07"}, 0, "result: 1\nmessages: none\nchanged 0001: 07 -> 06\n",
             false},
    cli_case{{"run", "c2 = c1 && c0", "--data", "05 03 09"}, 0,
             "result: 1\nmessages: none\nchanged 0002: 09 -> 03\n", false},
    cli_case{{"run", "--data", "05", "--", "-c0++"}, 0, "result: -5\nmessages: none\nchanged: none\n", false},
    cli_case{{"run", "5++"}, 0, "result: 5\nmessages: none\nchanged: none\n", false},
    cli_case{{"run", "1 = 2"}, 0, "result: 2\nmessages: none\nchanged: none\n", false},
    cli_case{{"run", "c0 = 5++", "--data", "09"}, 0, "result: 5\nmessages: none\nchanged 0000: 09 -> 05\n", false},
    cli_case{{"run", "(c0+1)++", "--data", "05"}, 0, "result: 6\nmessages: none\nchanged: none\n", false},
    cli_case{{"run", "c1 = (c0+1)++", "--data", "05"}, 0, "result: 7\nmessages: none\nchanged 0001: 00 -> 07\n",
             false}));

}  // namespace
