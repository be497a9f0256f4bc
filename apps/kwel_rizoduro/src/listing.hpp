// The listing commands, models and tools: one call to the broker, whose result --json prints
// as received. Otherwise a title over a rule, then each item, or a placeholder line when the
// broker lists none.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "commands.hpp"
#include "json_output.hpp"
#include "output.hpp"

namespace kwel::cli {

template <class R, class Item>
struct Listing {
  const char* title;
  std::optional<std::vector<Item>> R::* items;  // absent or empty: `none` stands in their place
  const char* none;
  void (*write_item)(const Output& out, const Item& item);
};

// `call` makes the command's call, given the type to read its result as.
template <class R, class Item, class Call>
CommandResult list_items(const Context& context, Call call, Listing<R, Item> listing) {
  const Output& out = context.out;
  if (context.globals.json) {
    auto received = co_await call.template operator()<RawValue>();
    co_return print_as_received<R>(out, std::move(received));
  }
  const auto listed = co_await call.template operator()<R>();
  if (!listed) co_return std::unexpected(Error::from(listed.error()));
  write_line(out, listing.title);
  write_line(out, "---");
  const auto& items = (*listed).*listing.items;
  if (!items || items->empty()) {
    write_line(out, listing.none);
    co_return std::expected<void, Error>{};
  }
  for (const auto& item : *items) listing.write_item(out, item);
  co_return std::expected<void, Error>{};
}

}  // namespace kwel::cli
