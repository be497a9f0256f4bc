// The listing commands, models and tools: one call to the broker. The report is a title over a
// rule, then each item, or a placeholder line when the broker lists none. A list can be as
// long as a reply may be, so its items are read and written one at a time from the result's
// text, never all kept at once.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands.hpp"
#include "kwel/openrpc/json_scan.hpp"
#include "results.hpp"

namespace kwel::cli {

template <class R, class Item>
struct Listing {
  const char* title;
  std::optional<std::vector<Item>> R::* items;  // absent or empty: `none` stands in their place
  const char* none;
  void (*write_item)(const Report& report, const Item& item);
};

// Writes the listing of a result that reads as R.
template <class R, class Item>
std::expected<void, Error> write_listing(const Report& report, const RawValue& result,
                                         const Listing<R, Item>& listing) {
  const auto items = openrpc::json::member_text(result.text, listing.items);
  std::optional<R> whole;
  if (!items) {
    // Read whole the way it was checked, at the cost of every item at once.
    auto read = openrpc::read_rpc_result<R>(result);
    if (!read) return std::unexpected(Error::from(read.error()));
    whole = std::move(*read);
  }
  report.line(listing.title);
  report.line("---");
  std::size_t written = 0;
  const auto write = [&](const Item& item) {
    listing.write_item(report, item);
    ++written;
  };
  std::expected<void, Error> walked;
  if (whole && (*whole).*listing.items) {
    for (const auto& item : *((*whole).*listing.items)) write(item);
  } else if (items && *items != "null") {
    const bool read = openrpc::json::each_element(*items, [&](std::string_view element) {
      auto item = openrpc::read_rpc_result<Item>(RawValue{std::string(element)});
      if (!item) {
        walked = std::unexpected(Error::from(item.error()));
        return false;
      }
      write(*item);
      return true;
    });
    // The walk reads what the check read; should they ever differ, the listing ends there.
    if (!read && walked) walked = std::unexpected(Error{"The list of items does not read"});
  }
  if (walked && written == 0) report.line(listing.none);
  return walked;
}

// `call` makes the command's call, its result kept as text.
template <class R, class Item, class Call>
CommandResult list_items(const Context& context, Call call, Listing<R, Item> listing) {
  const auto received = co_await call();
  Results results(context);
  co_return results.show<R>(received, [&listing](const Report& report, const RawValue& result) {
    return write_listing(report, result, listing);
  });
}

}  // namespace kwel::cli
