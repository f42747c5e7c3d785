// The [mqtt] section of nolvikd's configuration: what it takes, what it refuses (with the
// file and line), and the password file's permission rule.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/mqtt_config.h"

namespace {

using nolvikd::MqttConfig;

// Failures arrive in `error` from three places: a syntax error, a missing section, or
// ParseMqttSection itself. The same file name goes to the TOML parser and to ParseMqttSection, and
// the cases below expect it at the front of section errors.
bool Parse(const std::string& text, MqttConfig& out, std::string& error) {
  // Declared outside the try because `section` points into it, so it must live until
  // ParseMqttSection returns.
  toml::table doc;
  try {
    doc = toml::parse(std::string_view(text), std::string_view("nolvikd.toml"));
  } catch (const toml::parse_error& e) {
    // The "toml:" prefix sets syntax errors apart from section errors, which start with the file
    // name. The case with the byte 0xff in edge_node_id ends here, as TOML text must be valid
    // UTF-8.
    error = "toml: " + std::string(e.description());
    return false;
  }
  // Null when the key is absent and also when it is not a table, so `mqtt = 1` is refused the same
  // way.
  const toml::table* section = doc["mqtt"].as_table();
  if (section == nullptr) {
    error = "no [mqtt]";
    return false;
  }
  return nolvikd::ParseMqttSection(*section, "nolvikd.toml", out, error);
}

const std::string kRequired =
    "[mqtt]\nbroker = \"mqtt://127.0.0.1:1883\"\ngroup_id = \"line-1\"\nedge_node_id = "
    "\"cell-4\"\n";

TEST(MqttConfig, TakesEveryKeyWithDefaultsForTheRest) {
  MqttConfig config;
  std::string error;
  ASSERT_TRUE(Parse(kRequired, config, error)) << error;
  EXPECT_TRUE(config.enabled);
  EXPECT_EQ(config.publish_hz, 10);
  EXPECT_FALSE(config.commands);
  EXPECT_EQ(config.store_dir, "/var/lib/nolvikd/spool");
  EXPECT_EQ(config.store_max_mb, 64);

  // Parses into the config already filled above; the values checked below differ from the
  // defaults, so a key that was ignored would show.
  ASSERT_TRUE(Parse(kRequired + "primary_host_id = \"scada\"\nusername = \"edge\"\n"
                                "password_file = \"/etc/nolvik/mqtt-password\"\npublish_hz = 20\n"
                                "deadband = { position = 1, velocity = 0.01 }\ncommands = true\n"
                                "store_dir = \"/tmp/spool\"\nstore_max_mb = 8\n",
                    config, error))
      << error;
  EXPECT_EQ(config.primary_host_id, "scada");
  // Written as an integer in the TOML text, while velocity is a float: both forms are taken.
  EXPECT_EQ(config.deadband.at("position"), 1);
  EXPECT_EQ(config.deadband.at("velocity"), 0.01);
  EXPECT_TRUE(config.commands);
  EXPECT_EQ(config.store_max_mb, 8);
}

TEST(MqttConfig, RefusesBadSectionsWithFileAndLine) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {kRequired + "colour = \"red\"\n", "nolvikd.toml:5: unknown key mqtt.colour"},
      {"[mqtt]\nbroker = \"tcp://127.0.0.1\"\ngroup_id = \"a\"\nedge_node_id = \"b\"\n",
       "nolvikd.toml:2: broker must start with mqtt:// or mqtts://"},
      {"[mqtt]\nbroker = \"mqtt://127.0.0.1:99999\"\ngroup_id = \"a\"\nedge_node_id = \"b\"\n",
       "nolvikd.toml:2: broker has a port outside 1..65535"},
      {"[mqtt]\nbroker = \"mqtt://127.0.0.1\"\ngroup_id = \"line/1\"\nedge_node_id = \"b\"\n",
       "nolvikd.toml:3: group_id must not contain '+', '/' or '#'"},
      {"[mqtt]\nbroker = \"mqtt://127.0.0.1\"\ngroup_id = \"a\"\nedge_node_id = \"c#4\"\n",
       "nolvikd.toml:4: edge_node_id must not contain '+', '/' or '#'"},
      {"[mqtt]\nbroker = \"mqtt://127.0.0.1\"\ngroup_id = \"a\"\nedge_node_id = \"\xff\"\n",
       "toml:"},
      {"[mqtt]\nbroker = \"mqtt://127.0.0.1\"\ngroup_id = \"a\"\n",
       "nolvikd.toml:1: [mqtt] needs edge_node_id"},
      {kRequired + "primary_host_id = \"+\"\n", "nolvikd.toml:5: primary_host_id must not contain"},
      {kRequired + "publish_hz = 0\n",
       "nolvikd.toml:5: publish_hz must be a number from 0.1 to 1000"},
      {kRequired + "deadband = { position = -1 }\n",
       "nolvikd.toml:5: deadband.position must be a number >= 0"},
      {kRequired + "commands = \"yes\"\n", "nolvikd.toml:5: commands must be true or false"},
      {kRequired + "store_max_mb = 0\n", "nolvikd.toml:5: store_max_mb must be a number"},
      {kRequired + "ca_file = \"/etc/ca.pem\"\n",
       "nolvikd.toml:1: ca_file, cert_file and key_file need an mqtts:// broker"},
      {kRequired + "password_file = \"/etc/pw\"\n",
       "nolvikd.toml:1: password_file needs a username"},
      // Commands move drives: not over a broker anyone on the network may reach.
      {"[mqtt]\nbroker = \"mqtt://broker.plant\"\ngroup_id = \"a\"\nedge_node_id = \"b\"\ncommands "
       "= true\n",
       "nolvikd.toml:1: commands = true needs a loopback broker, or mqtts:// with a username"},
      {"[mqtt]\nbroker = \"mqtts://broker.plant\"\ngroup_id = \"a\"\nedge_node_id = "
       "\"b\"\ncommands = true\n",
       "nolvikd.toml:1: commands = true needs a loopback broker"},
  };
  for (const auto& c : cases) {
    MqttConfig config;
    std::string error;
    EXPECT_FALSE(Parse(c.text, config, error)) << c.text;
    // rfind from position 0 matches only at the start, so an expected text may stop early, as
    // "store_max_mb must be a number" does before the rest of the message.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error << "\nexpected: " << c.error;
  }
  MqttConfig config;
  std::string error;
  // The last refused case plus a username: it now passes, which shows that the missing username
  // was the reason.
  EXPECT_TRUE(
      Parse("[mqtt]\nbroker = \"mqtts://broker.plant\"\ngroup_id = \"a\"\n"
            "edge_node_id = \"b\"\ncommands = true\nusername = \"edge\"\n",
            config, error))
      << error;
}

TEST(MqttConfig, PasswordFileMustBeTheOwnersAlone) {
  // The process id keeps test runs at the same time from sharing the file.
  const std::string path = std::filesystem::temp_directory_path() /
                           ("nolvik-mqtt-password-" + std::to_string(::getpid()));
  std::filesystem::remove(path);
  {
    // The inner scope closes the stream, so the text is written out before the file is read.
    std::ofstream out(path);
    out << "s3cret\n";
  }
  std::string error;
  ::chmod(path.c_str(), 0644);
  // A refusal is an empty password with the reason in `error`.
  EXPECT_EQ(nolvikd::ReadPasswordFile(path, error), "");
  EXPECT_NE(error.find("group or others may read it"), std::string::npos) << error;
  // The message must not repeat what the file holds.
  EXPECT_EQ(error.find("s3cret"), std::string::npos);
  // Emptied so that the check after the successful read cannot see the first refusal's text.
  error.clear();
  ::chmod(path.c_str(), 0600);
  // The newline that ends the file is not part of the password.
  EXPECT_EQ(nolvikd::ReadPasswordFile(path, error), "s3cret");
  EXPECT_EQ(error, "");
  std::filesystem::remove(path);
  // A missing file is refused in the same way as one with too wide permissions, and `error` was
  // empty before this call.
  EXPECT_EQ(nolvikd::ReadPasswordFile(path, error), "");
  EXPECT_NE(error, "");
}

}  // namespace
