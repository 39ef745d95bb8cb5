/*
 * Drives the logger's static calls and global switches against a captured console and a file in a
 * temporary folder. Expected lines are built as patterns whose time and thread digits are open,
 * and the real text is masked to match. Level and path are global state, which the fixture resets
 * after each test.
 */
#include "base/CQivLog.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class Log : public testing::Test {
protected:
    void TearDown() override
    {
        // This runs before m_folder is destroyed, so the log path stops pointing into the folder
        // before that goes.
        setLogLevel(kLogVerbose);
        setLogPath("", 0);
    }

    std::string FileText() const { return std::string(Qiv::AsText(Qiv::Test::ReadFile(m_path))); }

    Qiv::Test::CTempDir m_folder;
    const std::string m_path = m_folder / "sdk.log";
};

// `line` with the characters that `pattern` leaves open, by a "?", blanked out.
std::string Masked(std::string line, std::string_view pattern)
{
    for (size_t i = 0; i < std::min(line.size(), pattern.size()); ++i) {
        // A character is blanked just where the pattern is open and the text holds a hex digit, so
        // a wrong separator or a shifted field still shows up as a difference.
        if (pattern[i] == '?' && std::isxdigit(line[i]))
            line[i] = '?';
    }
    return line;
}

} // namespace

TEST_F(Log, LinesHaveTheirFormOnTheConsoleAndInTheFile)
{
    const std::string time = "[" + std::string(4, '?') + "-?\?-?\? ?\?:?\?:?\?.?\??]";
    const std::string header = "[info-qiv] " + time + "[tid:0x" + std::string(8, '?') + "]";
    const std::string tagged = header + "[ERROR  ] lost 5   (a.cpp,7)\n";
    const std::string padded = header + "abc        (b.cpp,8)\n";
    const std::string brief = time + "[WARNING] x" + std::string(24, ' ') + "----c.cpp,9\n";

    setLogPath(m_path.c_str(), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(CQivLog::IosPrintLog(kLogError, "/src/a.cpp", 7, "lost %d", 5), 1);
    EXPECT_EQ(CQivLog::IosPrintLog(kLogVerbose, "b.cpp", 8, "abc"), 1);
    EXPECT_EQ(CQivLog::PrintLog(kLogWarning, "src\\c.cpp", 9, "x"), 1);

    // On the console the two IosPrintLog lines are followed by an empty line, which the file does
    // not get.
    const std::string console = tagged + "\n" + padded + "\n" + brief;
    EXPECT_EQ(Masked(testing::internal::GetCapturedStdout(), console), console);
    EXPECT_EQ(Masked(FileText(), tagged + padded + brief), tagged + padded + brief);
}

TEST_F(Log, TextFromThePeerStaysOnItsLine)
{
    setLogPath(m_path.c_str(), 1);
    testing::internal::CaptureStdout();
    CQivLog::IosPrintLog(kLogError, "a.cpp", 7, "user %s", "eve\n[info-qiv] [2024-01-01 00:00:00.000] forged");
    // The line feed that ends this format is not doubled: two calls make two lines, while the CR
    // and LF inside the argument come out as \x0d\x0a.
    CQivLog::PrintLog(kLogError, "a.cpp", 8, "uid %s\n", "A\r\nB");
    testing::internal::GetCapturedStdout();
    const std::string text = FileText();
    EXPECT_EQ(std::ranges::count(text, '\n'), 2) << text;
    EXPECT_NE(text.find("user eve\\x0a[info-qiv] "), std::string::npos) << text;
    EXPECT_NE(text.find("uid A\\x0d\\x0aB "), std::string::npos) << text;
}

TEST_F(Log, TheLevelAndTheSwitchesDecideWhatIsWritten)
{
    setLogLevel(kLogWarning);
    setLogPath(m_path.c_str(), 1);
    EXPECT_EQ(QIV_LOG_INFO("filtered"), 0);
    setLogPath(m_path.c_str(), 2);
    EXPECT_EQ(QIV_LOG_WARNING("console only"), 1);
    EXPECT_FALSE(std::filesystem::exists(m_path));

    SetTarvelP2PLogPath(m_path.c_str(), 2);
    // The text is cut to keep the line below 4096 bytes, yet the file name and line number must
    // survive at its end.
    CQivLog::QIVP2P_IosPrintLog(kLogError, "a.cpp", 1, "%s", std::string(5000, 'x').c_str());
    EXPECT_TRUE(FileText().ends_with("x   (a.cpp,1)\n"));
    EXPECT_LT(FileText().size(), 4096u);

    // 0xA00001 is 10 MiB plus one byte, so the next save starts the file afresh and the later ones
    // append to it.
    std::filesystem::resize_file(m_path, 0xA00001);
    CQivLog::SaveLog10M("anew");
    CQivLog::SaveLog10M(", more");
    CQivLog::Instantialize()->SaveLogToFile(", plain");
    CQivLog::QIVP2P_SaveLogToFile(", P2P");
    EXPECT_EQ(CQivLog::PrintLog(kLogInfo, "a.cpp", 1, "filtered"), 0);
    EXPECT_EQ(CQivLog::QIVP2P_IosPrintLog(kLogInfo, "a.cpp", 1, "filtered"), 0);
    EXPECT_EQ(FileText(), "anew, more, plain, P2P");
}
