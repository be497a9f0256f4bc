// The files a run reads and writes for the user: the session file, the files given with a
// prompt, and the code block taken out of a reply.
#include "session_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bad_sessions.hpp"
#include "extract.hpp"
#include "gtest/gtest.h"
#include "kwel/testing/files.hpp"
#include "kwel/testing/process.hpp"
#include "prompt_files.hpp"

namespace kwel::cli {
namespace {

using namespace std::string_literals;
using kwel::testing::entries;
using kwel::testing::mode_of;
using kwel::testing::read_file;
using kwel::testing::write_file;
using rizoduro_sdk::Message;
namespace json = openrpc::json;

// On success `file` is closed again as this returns, so a path can be probed more than once; a
// path where nothing existed is left empty again, since an unsaved new file is removed.
std::string error_of(const std::string& path) {
  auto file = SessionFile::open(path);
  return file ? "opened" : file.error().message;
}

// Covers the forms a message takes: text with quotes and a non-ASCII letter, structured content,
// and tool calls with no content at all. The keys b and a are given out of order, so the saved
// text shows that they come out sorted.
const Session kSession{
    .model = "gpt-4o",
    .system = "Be brief.",
    .messages = {
        Message{.content = "hi \"there\" é", .role = "user"},
        Message{.content = json::Value{{"b", 1}, {"a", {true, nullptr}}}, .role = "assistant"},
        Message{.role = "assistant", .tool_calls = std::vector<json::Object>{{{"id", "c1"}}}}}};
// The exact bytes of a save. The outer keys keep a fixed order, those inside a message are sorted,
// fields that are not set are left out, and one line feed ends the file.
const std::string kSessionText =
    R"({"format":"kwel_rizoduro.session/1","model":"gpt-4o","system":"Be brief.","messages":[)"
    R"({"content":"hi \"there\" é","role":"user"},{"content":{"a":[true,null],"b":1},)"
    R"("role":"assistant"},{"role":"assistant","tool_calls":[{"id":"c1"}]}]})"
    "\n";

// Messages are compared by their JSON text, so content of any form and tool calls count by what a
// save would write.
bool same(const Session& a, const Session& b) {
  return json::to_json(a.messages) == json::to_json(b.messages) && a.model == b.model &&
         a.system == b.system;
}

TEST(SessionFileTest, ANewFileIsPrivateAndReadsBackAsSaved) {
  kwel::testing::TempDir dir;
  const std::string path = dir.file("talk.json");
  {
    // The block ends this file's life before the path is opened again below; while it lives,
    // another open is refused as in use.
    auto file = SessionFile::open(path);
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_FALSE(file->held());
    ASSERT_TRUE(file->save(kSession));
    EXPECT_EQ(read_file(path), kSessionText);
    EXPECT_EQ(mode_of(path), 0600U);
    // A second save replaces the first whole, and leaves nothing beside it.
    ASSERT_TRUE(file->save(Session{.model = "auto"}));
    // This text is shorter than the first save's, so bytes left over from an overwrite in place
    // would show here.
    EXPECT_EQ(read_file(path),
              "{\"format\":\"kwel_rizoduro.session/1\",\"model\":\"auto\",\"messages\":[]}\n");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"talk.json"});
    // Puts the full conversation back, for the second open to read.
    ASSERT_TRUE(file->save(kSession));
  }
  auto again = SessionFile::open(path);
  ASSERT_TRUE(again) << again.error().message;
  ASSERT_TRUE(again->held());
  EXPECT_TRUE(same(*again->held(), kSession));

  // A file that exists keeps its mode; an empty one holds no conversation yet.
  const std::string shared = dir.file("shared.json");
  write_file(shared, "");
  // 0640 differs from the 0600 a new file gets, so the check after the save can tell a kept mode
  // from a fresh one.
  ASSERT_EQ(::chmod(shared.c_str(), 0640), 0);
  auto file = SessionFile::open(shared);
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_FALSE(file->held());
  ASSERT_TRUE(file->save(kSession));
  EXPECT_EQ(mode_of(shared), 0640U);
}

// A run that creates FILE and never saves a turn leaves nothing behind.
TEST(SessionFileTest, AFileCreatedAndNeverSavedIsRemoved) {
  kwel::testing::TempDir dir;
  {
    // The opened file is a temporary that dies within this statement, and its destruction is what
    // removes the file.
    ASSERT_TRUE(SessionFile::open(dir.file("new.json")));
  }
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(SessionFileTest, OneRunAtATime) {
  kwel::testing::TempDir dir;
  const std::string path = dir.file("talk.json");
  const std::string in_use = "Session file " + path + " is in use by another run";
  // An optional, so that the test can end the first run's hold on the path at a chosen moment with
  // reset().
  std::optional<SessionFile> first;
  {
    auto opened = SessionFile::open(path);
    ASSERT_TRUE(opened);
    // The hold moves to `first`. The emptied `opened` is destroyed at the end of the block, and
    // that must neither release the path nor remove the new file.
    first.emplace(std::move(*opened));
  }
  EXPECT_EQ(error_of(path), in_use) << "while it is new";
  ASSERT_TRUE(first->save(kSession));
  // A save puts a new file at the path, so the hold has to cover the replacement too, not just the
  // file first opened.
  EXPECT_EQ(error_of(path), in_use) << "once a save has replaced it";
  EXPECT_EQ(read_file(path), kSessionText);
  first.reset();
  EXPECT_EQ(error_of(path), "opened") << "after the run";
}

TEST(SessionFileTest, RefusesWhatIsNotAConversationAndLeavesIt) {
  kwel::testing::TempDir dir;
  for (const auto& c : test::bad_sessions()) {
    // Each case is written to the same path, and the last one stays there as the target of the
    // symbolic link below.
    const std::string path = dir.file("talk.json");
    write_file(path, c.bytes);
    EXPECT_EQ(error_of(path), "Session file " + path + " " + c.error) << c.name;
    EXPECT_EQ(read_file(path), c.bytes) << c.name;
  }

  const std::string directory = dir.file("sub");
  std::filesystem::create_directory(directory);
  EXPECT_EQ(error_of(directory), "Session file " + directory + " is a directory");
  const std::string fifo = dir.file("fifo");
  // Nothing has the other end of the FIFO open. A plain blocking open for reading would wait for a
  // writer, so the refusal has to come without such a wait.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(error_of(fifo), "Session file " + fifo + " is not a regular file");
  const std::string link = dir.file("link.json");
  // The target exists but is no conversation; the error still names the link, so the link is
  // refused before what it leads to is read.
  std::filesystem::create_symlink(dir.file("talk.json"), link);
  EXPECT_EQ(error_of(link),
            "Session file " + link + " is a symbolic link; name the file it leads to");
  const std::string nowhere = dir.file("no/such/talk.json");
  EXPECT_EQ(error_of(nowhere),
            "Session file " + nowhere + " cannot be created: No such file or directory");

  // /save replaces a conversation, and nothing else.
  const std::string notes = dir.file("notes.txt");
  write_file(notes, "my notes\n");
  const auto saved = write_session(notes, kSession);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message,
            "Session file " + notes + " cannot be read as JSON: unexpected 'm' at line 1 column 1");
  EXPECT_EQ(read_file(notes), "my notes\n");
  const std::string kept = dir.file("kept.json");
  // Nothing exists at this path, so there is nothing to check and the file is created, private
  // like one from SessionFile.
  ASSERT_TRUE(write_session(kept, kSession));
  EXPECT_EQ(read_file(kept), kSessionText);
  EXPECT_EQ(mode_of(kept), 0600U);
}

TEST(PromptFileTest, AFileBecomesABlockHeadedByItsName) {
  kwel::testing::TempDir dir;
  struct Case {
    std::string name;
    std::string text;
    std::string block;  // after the name's line
  };
  // The fence is at least three backticks and longer than any run in the text: the five before z
  // call for six, while the two that end the last case still fit within three. A missing last line
  // feed is added, so that the closing fence stands on its own line.
  const Case cases[] = {
      {"lines", "int main() {}\n", "```\nint main() {}\n```"},
      {"no last line feed", "a\nb", "```\na\nb\n```"},
      {"empty", "", "```\n```"},
      {"a fence inside", "x\n```\ny\n`````z\n", "``````\nx\n```\ny\n`````z\n``````"},
      {"backticks at the end", "`a` ``", "```\n`a` ``\n```"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file("in.txt");
    write_file(path, c.text);
    const auto block = file_block(path);
    ASSERT_TRUE(block) << c.name << ": " << block.error().message;
    EXPECT_EQ(*block, path + "\n" + c.block) << c.name;
  }
}

TEST(PromptFileTest, RefusesWhatIsNotText) {
  kwel::testing::TempDir dir;
  struct Case {
    std::string name;
    std::optional<std::string> bytes;  // none: no such file
    std::string error;                 // after "File PATH "
  };
  // Byte positions count from one. In the second case \xc3 is byte 4, after "ok" and a line feed,
  // and the parenthesis after it cannot continue a UTF-8 sequence. The s suffix keeps the NUL in
  // the third, which would otherwise end the string after "ab".
  const Case cases[] = {
      {"missing", std::nullopt, "cannot be read: No such file or directory"},
      {"not UTF-8", "ok\n\xc3(", "is not text: it is not valid UTF-8 (byte 4)"},
      {"a NUL byte", "ab\0c"s, "is not text: it holds a NUL byte (byte 3)"},
      {"too large", std::string(kMostPromptFileBytes + 1, 'a'), "is larger than 8 MiB"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file(c.name);
    if (c.bytes) write_file(path, *c.bytes);
    const auto block = file_block(path);
    ASSERT_FALSE(block) << c.name;
    EXPECT_EQ(block.error().message, "File " + path + " " + c.error) << c.name;
  }
  // The limit itself is allowed; the case above, one byte more, is refused.
  write_file(dir.file("full"), std::string(kMostPromptFileBytes, 'a'));
  EXPECT_TRUE(file_block(dir.file("full"))) << "exactly the limit";
  EXPECT_EQ(file_block(dir.path()).error().message, "File " + dir.path() + " is a directory");
  write_file(dir.file("locked"), "secret");
  ASSERT_EQ(::chmod(dir.file("locked").c_str(), 0), 0);
  // Root reads a file whatever its mode bits say, so the refusal can only be seen as another user.
  if (::geteuid() != 0) {
    EXPECT_EQ(file_block(dir.file("locked")).error().message,
              "File " + dir.file("locked") + " cannot be read: Permission denied");
  }
}

TEST(ExtractTest, TakesTheFirstFencedBlockAsWritten) {
  struct Case {
    std::string name;
    std::string reply;
    // None means that the reply has no fenced block; a block with nothing in it gives an empty
    // string instead.
    std::optional<std::string> code;
  };
  // A fence is closed only by one of the same character and at least its length, so three tildes
  // inside four are code. The list item's three columns are taken off each line: five spaces
  // before b leave two. A block cut off without a line feed gains one.
  const Case cases[] = {
      {"a block among prose",
       "Run this:\n\n```bash\nfor f in *.txt; do\n  echo \"$f\"\ndone\n```\n\nDone.",
       "for f in *.txt; do\n  echo \"$f\"\ndone\n"},
      {"the first of two", "```\none\n```\n~~~\ntwo\n~~~\n", "one\n"},
      {"tildes, and a shorter fence inside", "~~~~py\n~~~\nx = 1\n~~~~", "~~~\nx = 1\n"},
      {"a longer fence around backticks", "````md\n```\ninner\n```\n````\n", "```\ninner\n```\n"},
      {"an indented code block is not fenced", "    not this\n\n```\nthis\n```", "this\n"},
      {"in a list item, its indentation gone", "1. Do:\n\n   ```\n   a\n     b\n   ```\n",
       "a\n  b\n"},
      {"in a quote", "> ```\n> quoted\n> ```\n", "quoted\n"},
      {"unclosed: to the end", "```\ncut off\nhere", "cut off\nhere\n"},
      {"empty", "```\n```", ""},
      {"a NUL kept", "```\na\0b\n```"s, "a\0b\n"s},
      {"inline code only", "Use `ls -l` here.", std::nullopt},
      {"no code at all", "Just prose.\n", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto code = first_code_block(c.reply);
    // Two layers: the result says whether the reply could be read, and the optional inside it
    // whether a block was found. A reply without code is no error.
    ASSERT_TRUE(code) << c.name << ": " << code.error().message;
    EXPECT_EQ(*code, c.code) << c.name;
  }
}

}  // namespace
}  // namespace kwel::cli
