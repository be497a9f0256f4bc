#include "kwel/proc_sdk/builders.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kwel::proc_sdk {
namespace {

std::string written(const ServiceBuildResult& result) {
  std::string text = json::to_json(result.config).value();
  for (const auto& action : result.actions) text += " " + json::to_json(action).value();
  return text;
}

struct BuildCase {
  const char* label;
  std::function<ServiceBuildResult()> build;
  std::string expected;  // the config, then each action of the result
};
void PrintTo(const BuildCase& c, std::ostream* os) {
  *os << c.label;
}

class Building : public ::testing::TestWithParam<BuildCase> {};

TEST_P(Building, GivesTheConfigAndTheActions) {
  EXPECT_EQ(written(GetParam().build()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Builders, Building,
    ::testing::Values(
        BuildCase{
            "defaults", [] { return ServiceBuilder("svc").build(); },
            R"({"context_name":"core","service":{"class":"user","name":"svc","status":"start"}})"},
        BuildCase{"empty_texts_are_left_out",
                  [] {
                    return ServiceBuilder("svc")
                        .description("")
                        .service_class("")
                        .status("")
                        .critical(false)
                        .build();
                  },
                  R"({"context_name":"core","service":{"name":"svc"}})"},
        BuildCase{"requires_alone",
                  [] { return ServiceBuilder("svc").requires_service("kwel_db").build(); },
                  R"({"context_name":"core","service":{"class":"user","dependencies":)"
                  R"({"requires":["kwel_db"]},"name":"svc","status":"start"}})"},
        BuildCase{"every_setting",
                  [] {
                    return ServiceBuilder("svc")
                        .description("AI Broker — routing")
                        .requires_service("kwel_db")
                        .requires_service("kwel_db")
                        .after("net")
                        .critical(true)
                        .service_class("system")
                        .status("stop")
                        .context_name("lab")
                        .build();
                  },
                  R"({"context_name":"lab","service":{"class":"system","critical":true,)"
                  R"("dependencies":{"after":["net"],"requires":["kwel_db","kwel_db"]},)"
                  R"("description":"AI Broker — routing","name":"svc","status":"stop"}})"},
        BuildCase{"actions_in_the_order_added_duplicates_kept",
                  [] {
                    return ServiceBuilder("svc")
                        .action(ActionBuilder("a", "/bin/a"))
                        .action(ActionBuilder("b", "/bin/b").interpreter("sh").interpreter("exec"))
                        .action(ActionBuilder("a", "/bin/a2"))
                        .build();
                  },
                  R"({"context_name":"core","service":{"actions":["a","b","a"],"class":"user",)"
                  R"("name":"svc","status":"start"}} {"name":"a","script":"/bin/a"})"
                  R"( {"interpreter":"exec","name":"b","script":"/bin/b"})"
                  R"( {"name":"a","script":"/bin/a2"})"},
        BuildCase{"action_settings",
                  [] {
                    auto action = ActionBuilder("a", "/bin/a")
                                      .stop_signal("SIGINT")
                                      .stop_signal("SIGTERM")
                                      .env("K", "1")
                                      .env("J", "x")
                                      .env("K", "2");
                    action.spec().tty = true;
                    return ServiceBuilder("").action(std::move(action)).build();
                  },
                  R"({"context_name":"core","service":{"actions":["a"],"class":"user","name":"",)"
                  R"("status":"start"}} {"env":{"J":"x","K":"2"},"name":"a","script":"/bin/a",)"
                  R"("stop_signal":"SIGTERM","tty":true})"}),
    [](const auto& c) { return std::string(c.param.label); });

}  // namespace
}  // namespace kwel::proc_sdk
