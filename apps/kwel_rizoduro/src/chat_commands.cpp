/*
 * Reads slash commands typed into the chat, carries them out on the shared Chat record, and offers
 * the Tab key its words. A line is first split into word and argument, then looked up in the
 * constant table kCommands, then its argument is checked against what the row takes, and only then
 * does the row's handler run. Handlers change the request, the usage switch or the waiting
 * attachments in place, so the next turn picks the change up. A handler returns text only when
 * that text is to be sent as a message. Views passed along the way point into the caller's line,
 * which must outlive the call.
 */
#include "chat_commands.hpp"

#include <utf8/unchecked.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdint>
#include <exception>
#include <expected>
#include <iterator>
#include <span>
#include <utility>

#include "editor.hpp"
#include "inert_text.hpp"
#include "kwel/openrpc/text.hpp"
#include "output.hpp"
#include "prompt_files.hpp"
#include "session_file.hpp"
#include "user_file.hpp"

namespace kwel::cli {
namespace {

namespace asio = boost::asio;
using rizoduro_sdk::ModelsListOutput;
using rizoduro_sdk::OpenRpcError;

// The Unicode White_Space property.
bool is_white_space(std::uint32_t c) {
  // `c` must be a decoded character, not a byte: 0xA0 is also the second byte of "à" (C3 A0), so
  // testing bytes would cut letters apart.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The characters of a line, which is UTF-8 by the time it is read as a command.
using Chars = utf8::unchecked::iterator<const char*>;

std::string_view trim_front(std::string_view text) {
  // Steps by whole characters, so a three-byte space such as U+3000 goes entirely or not at all;
  // base() turns the position back into a byte pointer. The iterator does no checking, hence the
  // need for valid UTF-8.
  const char* first =
      std::find_if_not(Chars(text.data()), Chars(text.data() + text.size()), is_white_space).base();
  return text.substr(static_cast<std::size_t>(first - text.data()));
}

bool has_white_space(std::string_view text) {
  return std::any_of(Chars(text.data()), Chars(text.data() + text.size()), is_white_space);
}

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A typed command: the word after "/", and the rest of the line trimmed.
struct TypedCommand {
  std::string_view word;
  std::string_view argument;
};

std::optional<TypedCommand> split_command(std::string_view text) {
  if (!text.starts_with('/')) return std::nullopt;
  // Both substr(1) views cover the same characters, so their iterators may be subtracted. For
  // "/model abc" this gives 5, and `rest` is " abc".
  const auto letters = static_cast<std::size_t>(
      std::ranges::find_if_not(text.substr(1), is_letter) - text.substr(1).begin());
  const auto rest = text.substr(1 + letters);
  // "/etc/hosts holds what?" is a message: its first word is more than "/" and letters.
  if (letters == 0 || (!rest.empty() && trim_front(rest).size() == rest.size())) {
    return std::nullopt;
  }
  // Here `rest` is empty or starts with white space. "/model  abc " gives the word "model" and the
  // argument "abc"; "/help" gives an empty argument.
  return TypedCommand{text.substr(1, letters), trim(rest)};
}

// What a command takes after its word.
enum class Takes {
  nothing,
  text,   // any text, none included
  model,  // one model name, which Tab completes
  path,   // a path, spaces and all
};

bool fits(Takes takes, std::string_view argument) {
  switch (takes) {
    case Takes::nothing:
      return argument.empty();
    case Takes::text:
      return true;
    case Takes::model:
      // The argument arrives trimmed, so white space found here lies inside it and means more than
      // one name.
      return !argument.empty() && !has_white_space(argument);
    case Takes::path:
      return !argument.empty();
  }
  return false;
}

using Outcome = std::optional<std::string>;  // a message to send at once

// One row per command. `run` is called only after fits() has accepted the argument, so a handler
// need not check it again.
struct ChatCommand {
  std::string_view word;
  Takes takes = Takes::nothing;
  std::string_view argument;  // how the help names what it takes
  std::string_view help;
  Outcome (*run)(Chat& chat, std::string_view argument) = nullptr;
};

Outcome set_model(Chat& chat, std::string_view name) {
  // The name is not checked against the broker's list. The messages stay, so the new model is sent
  // the conversation so far.
  chat.request.model = name;
  write_line(chat.out, "Model: " + inert_name(chat.out.screen, name));
  return std::nullopt;
}

Outcome set_system(Chat& chat, std::string_view text) {
  if (text.empty()) {
    chat.request.system.reset();
    write_line(chat.out, "System prompt cleared.");
  } else {
    chat.request.system = text;
    write_line(chat.out, "System prompt set.");
  }
  return std::nullopt;
}

Outcome clear(Chat& chat, std::string_view /*nothing*/) {
  // Only the messages go: the model, the system prompt and files still waiting in chat.attached
  // remain.
  chat.request.messages.clear();
  write_line(chat.out, "Conversation cleared: the next message starts a new one.");
  return std::nullopt;
}

Outcome toggle_usage(Chat& chat, std::string_view /*nothing*/) {
  chat.usage = !chat.usage;
  write_line(chat.out, chat.usage ? "Usage line on." : "Usage line off.");
  return std::nullopt;
}

Outcome edit(Chat& chat, std::string_view /*nothing*/) {
  auto edited = edit_text();
  if (!edited) {
    write_line(chat.err, "/edit sent nothing: " + inert_name(chat.err.screen, edited.error()));
    return std::nullopt;
  }
  if (!openrpc::is_utf8(*edited)) {
    write_line(chat.err, "/edit sent nothing: the text is not valid UTF-8");
    return std::nullopt;
  }
  const auto text = trim(*edited);
  if (text.empty()) {
    write_line(chat.out, "/edit sent nothing: the text was empty.");
    return std::nullopt;
  }
  // Copied because `text` is a view into `edited`, which ends with this function. run_chat sends
  // the result without looking for a command in it, so text starting with "/" goes out as a
  // message.
  return std::string(text);
}

Outcome attach(Chat& chat, std::string_view path) {
  auto block = file_block(std::string(path));
  if (!block) {
    write_line(chat.err, inert_name(chat.err.screen, block.error().message));
    return std::nullopt;
  }
  // Several /file commands add up in the order given; one that fails leaves the earlier blocks
  // waiting.
  chat.attached.push_back(std::move(*block));
  write_line(chat.out,
             inert_name(chat.out.screen, shown_path(path)) + " goes with the next message.");
  return std::nullopt;
}

Outcome save(Chat& chat, std::string_view path) {
  // Files attached but not yet sent are in no message, so they are not part of what is saved.
  const Session session{chat.request.model, chat.request.system, chat.request.messages};
  if (auto saved = write_session(std::string(path), session); !saved) {
    write_line(chat.err, inert_name(chat.err.screen, saved.error().message));
    return std::nullopt;
  }
  const std::size_t count = session.messages.size();
  write_line(chat.out, "Saved " + std::to_string(count) + (count == 1 ? " message" : " messages") +
                           " to " + inert_name(chat.out.screen, shown_path(path)) + ".");
  return std::nullopt;
}

// Declared ahead because the table names help, while help itself reads the table.
Outcome help(Chat& chat, std::string_view /*nothing*/);

// The row order is the order in which /help and Tab list the commands. A word must consist of
// ASCII letters only, or split_command would never yield it.
constexpr ChatCommand kCommands[] = {
    {"model", Takes::model, "NAME", "ask NAME from the next turn on", set_model},
    {"system", Takes::text, "TEXT", "the system prompt of later turns; alone, none", set_system},
    {"clear", Takes::nothing, "", "forget the conversation and start a new one", clear},
    {"usage", Takes::nothing, "", "show or hide the usage line after each reply", toggle_usage},
    {"edit", Takes::nothing, "", "write the next message in $VISUAL, else $EDITOR, else vi", edit},
    {"file", Takes::path, "PATH", "send the file's text with the next message", attach},
    {"save", Takes::path, "PATH", "write the conversation so far to PATH, as --session reads it",
     save},
    {"help", Takes::nothing, "", "list these commands", help},
};

// "/model NAME", as the help and a wrong argument show it.
std::string synopsis(const ChatCommand& command) {
  std::string shown = "/" + std::string(command.word);
  if (!command.argument.empty()) shown += " " + std::string(command.argument);
  return shown;
}

Outcome help(Chat& chat, std::string_view /*nothing*/) {
  std::size_t width = 0;
  // The widest synopsis is measured first so that the descriptions line up: "/system TEXT" has 12
  // characters, so each description starts after 14.
  for (const auto& command : kCommands) width = std::max(width, synopsis(command).size());
  for (const auto& command : kCommands) {
    std::string line = synopsis(command);
    line.resize(width + 2, ' ');
    write_line(chat.out, line + std::string(command.help));
  }
  return std::nullopt;
}

const ChatCommand* find_chat_command(std::string_view word) {
  // The comparison is exact and case counts: "/Model" is unknown.
  const auto found = std::ranges::find(kCommands, word, &ChatCommand::word);
  return found == std::end(kCommands) ? nullptr : found;
}

// The broker's model ids, asked for on a runtime of its own: the chat's runtime is held up
// in this very read of the terminal. A broker that is slow to answer leaves the names out
// rather than the prompt waiting for it.
constexpr auto kModelsWait = std::chrono::seconds(5);

// Gives nothing when the call fails or time runs out, but an empty list when the broker answers
// without models. complete() relies on the difference.
std::optional<std::vector<std::string>> fetch_model_ids(
    const rizoduro_sdk::RIZoduroAdminAPIClient& client) {
  asio::io_context io(1);
  std::optional<std::vector<std::string>> ids;
  asio::co_spawn(io, client.models_list(),
                 [&ids](const std::exception_ptr& failure,
                        std::expected<ModelsListOutput, OpenRpcError> listed) {
                   if (failure || !listed) return;
                   ids.emplace();
                   if (!listed->models) return;
                   for (const auto& model : *listed->models) {
                     if (model.id) ids->push_back(*model.id);
                   }
                 });
  // Blocks the calling thread until the call is done or the wait is over, whichever comes first.
  io.run_for(kModelsWait);
  return ids;
}

}  // namespace

std::string_view trim(std::string_view text) {
  text = trim_front(text);
  const std::reverse_iterator<Chars> end(Chars(text.data() + text.size()));
  const std::reverse_iterator<Chars> begin(Chars(text.data()));
  // Searches backwards; the first base() gives the character position just past the last one kept,
  // the second its byte pointer. For "hi  " that is 2 bytes. Text that is all white space is
  // already empty after trim_front, and stays so.
  const char* last = std::find_if_not(end, begin, is_white_space).base().base();
  return text.substr(0, static_cast<std::size_t>(last - text.data()));
}

bool is_command(std::string_view text) {
  return split_command(text).has_value();
}

// An empty result means there is nothing to send, whether the command succeeded, failed or was
// unknown; run_chat then just reads the next line.
std::optional<std::string> run_command(Chat& chat, std::string_view text) {
  const auto line = split_command(text);
  if (!line) return std::nullopt;
  const ChatCommand* command = find_chat_command(line->word);
  if (command == nullptr) {
    write_line(chat.err,
               "Unknown command /" + std::string(line->word) + "; /help lists the commands.");
    return std::nullopt;
  }
  // "/clear now" and "/model a b" stop here with a usage line, leaving the chat unchanged.
  if (!fits(command->takes, line->argument)) {
    write_line(chat.err, "Usage: " + synopsis(*command));
    return std::nullopt;
  }
  return command->run(chat, line->argument);
}

std::vector<std::string> complete(Chat& chat, std::string_view before_cursor) {
  std::vector<std::string> words;
  // The last space separates what is being completed from what precedes it. With "/model ab" the
  // command is read from "/model" and "ab" is matched against the ids; with "/model a b" the
  // argument "a" is already there, so nothing is offered.
  const auto space = before_cursor.rfind(' ');
  if (space == std::string_view::npos) {
    if (!before_cursor.starts_with('/')) return words;
    for (const auto& command : kCommands) {
      const std::string word = "/" + std::string(command.word);
      if (word.starts_with(before_cursor)) words.push_back(word);
    }
    return words;
  }
  const auto line = split_command(trim(before_cursor.substr(0, space)));
  const ChatCommand* command = line ? find_chat_command(line->word) : nullptr;
  if (command == nullptr || command->takes != Takes::model || !line->argument.empty()) {
    return words;
  }
  // Asked for on the first Tab that needs it, then kept for the session, even when empty. After a
  // failure model_ids is still unset, so the next such Tab asks, and may wait, again.
  if (!chat.model_ids) chat.model_ids = fetch_model_ids(chat.client);
  const auto typed = before_cursor.substr(space + 1);
  for (const auto& id : chat.model_ids.value_or(std::vector<std::string>{})) {
    if (id.starts_with(typed)) words.push_back(id);
  }
  return words;
}

std::string next_message(Chat& chat, std::string_view text) {
  std::string message;
  for (const auto& block : chat.attached) message += block + "\n\n";
  // Emptied once the text is built, so a turn that fails does not attach the files twice: run_chat
  // keeps that message in the history.
  chat.attached.clear();
  return message + std::string(text);
}

}  // namespace kwel::cli
