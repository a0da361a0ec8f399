// The cell-function sandbox object against real sandbox processes (this
// test binary doubles as the sandbox): loads, calls, time limits with their
// trip and restart, crashes, and one sandbox per code.

#include "python/sandbox.hpp"
#include "python/texts.hpp"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <optional>

namespace telvo::python {
namespace {

namespace asio = boost::asio;

// Pumps one handler at a time until slot is filled. If the loop runs out of work first, the check
// fails and a default T is returned instead of hanging.
template <class T>
T wait(asio::io_context& io, std::optional<T>& slot) {
  while (!slot) {
    if (io.run_one() == 0) break;
  }
  EXPECT_TRUE(slot.has_value());
  return slot ? std::move(*slot) : T{};
}

// Turns the asynchronous load into a call that returns its result; callIn does the same for calls.
LoadResult loadIn(asio::io_context& io, CellFunctionSandbox& s, std::string code) {
  std::optional<LoadResult> r;
  s.load(std::move(code), [&](LoadResult x) { r = std::move(x); });
  return wait(io, r);
}

CallResult callIn(asio::io_context& io, CellFunctionSandbox& s, std::string name, std::string args) {
  std::optional<CallResult> r;
  s.call(std::move(name), std::move(args), [&](CallResult x) { r = std::move(x); });
  return wait(io, r);
}

// Five cell functions with distinct behaviour: a doubling with a docstring, one renamed through
// ad= that never returns, one that aborts its process, one that reaches for the grid, and one that
// prints.
constexpr const char* kCode = R"PY(import telvo

@telvo.fonksiyon
def Iki_Kati(sayi):
    """Sayının iki katı."""
    return sayi * 2

@telvo.fonksiyon(ad="SONSUZ")
def sonsuz():
    while True:
        pass

@telvo.fonksiyon
def Coker():
    import os
    os.abort()

@telvo.fonksiyon
def Tablo():
    return telvo.tablo().sayfa().oku("A1")

@telvo.fonksiyon
def Yaz():
    print("hiçbir yere")
    return "tamam"
)PY";

TEST(Sandbox, LoadsCallsAndReportsItsLayers) {
  asio::io_context io;
  CellFunctionSandbox s(io);
  const auto loaded = loadIn(io, s, kCode);
  ASSERT_FALSE(loaded.error) << *loaded.error;
  ASSERT_EQ(loaded.functions.size(), 5u);
  // Functions come back in definition order, with their parameter names and docstring.
  EXPECT_EQ(loaded.functions[0].name, "Iki_Kati");
  EXPECT_EQ(loaded.functions[0].params, std::vector<std::string>{"sayi"});
  EXPECT_EQ(loaded.functions[0].doc, "Sayının iki katı.");
  // ad= overrides the Python name.
  EXPECT_EQ(loaded.functions[1].name, "SONSUZ");
  // Arguments go as a JSON array text; numbers come back as double, so 21 doubled reads as 42.0.
  const auto r = callIn(io, s, "Iki_Kati", "[21]");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(std::get<double>(r.value), 42.0);
  // print() goes nowhere and the call still answers.
  const auto printed = callIn(io, s, "Yaz", "[]");
  ASSERT_TRUE(printed.ok) << printed.error;
  EXPECT_EQ(std::get<std::string>(printed.value), "tamam");
  // The grid refuses.
  const auto grid = callIn(io, s, "Tablo", "[]");
  EXPECT_FALSE(grid.ok);
  EXPECT_NE(grid.error.find("tabloya erişemez"), std::string::npos) << grid.error;
  // A refused grid access is a lasting error, not a transient one.
  EXPECT_FALSE(grid.transient);
  std::string all;
  for (const auto& l : s.layers()) all += l + "\n";
  for (const auto& l : s.fallbacks()) all += "FELL BACK " + l + "\n";
  // Prints the protection report so the test log shows which layers held and which fell back.
  std::printf("%s", all.c_str());
  EXPECT_NE(all.find("seccomp allow-list"), std::string::npos);
  EXPECT_NE(all.find("no-new-privs"), std::string::npos);
  // All these calls used one sandbox process.
  EXPECT_EQ(s.starts(), 1);
}

TEST(Sandbox, EndlessCallTripsAndTheOthersWorkAfterARestart) {
  asio::io_context io;
  SandboxOptions options;
  // A 1500 ms limit shows as 1 in the message below.
  options.callLimit = std::chrono::milliseconds(1500);
  CellFunctionSandbox s(io, options);
  ASSERT_FALSE(loadIn(io, s, kCode).error);
  // The endless call runs into the limit, and this first failure is transient.
  const auto first = callIn(io, s, "sonsuz", "[]");
  EXPECT_FALSE(first.ok);
  EXPECT_EQ(first.error, "Zaman aşımı: sonsuz 1 sn içinde dönmedi");
  EXPECT_TRUE(first.transient);
  // Tripped: fails at once, without starting anything.
  const auto again = callIn(io, s, "SONSUZ", "[]");
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.error, first.error);
  EXPECT_FALSE(again.transient);
  EXPECT_EQ(s.starts(), 1);
  // Another function restarts the sandbox with the remembered code.
  const auto other = callIn(io, s, "Iki_Kati", "[2]");
  ASSERT_TRUE(other.ok) << other.error;
  EXPECT_EQ(std::get<double>(other.value), 4.0);
  EXPECT_EQ(s.starts(), 2);
  // Still tripped after the restart; the next load clears it.
  EXPECT_FALSE(callIn(io, s, "SONSUZ", "[]").ok);
  // Loading new code clears the trip.
  ASSERT_FALSE(loadIn(io, s, "import telvo\n@telvo.fonksiyon\ndef SONSUZ():\n    return 1\n").error);
  const auto cleared = callIn(io, s, "SONSUZ", "[]");
  ASSERT_TRUE(cleared.ok) << cleared.error;
}

TEST(Sandbox, ACrashFailsTheCallAndTripsOnlyThatFunction) {
  asio::io_context io;
  CellFunctionSandbox s(io);
  ASSERT_FALSE(loadIn(io, s, kCode).error);
  // The abort ends the sandbox process, so the message starts with the worker failure text.
  const auto crashed = callIn(io, s, "Coker", "[]");
  EXPECT_FALSE(crashed.ok);
  EXPECT_EQ(crashed.error.rfind("Python iş parçacığı hatası: süreç beklenmedik biçimde kapandı", 0), 0u) << crashed.error;
  EXPECT_TRUE(crashed.transient);
  // Coker is now tripped: the repeat fails without starting a process.
  EXPECT_FALSE(callIn(io, s, "Coker", "[]").ok);
  EXPECT_EQ(s.starts(), 1);
  // Other functions still answer.
  const auto other = callIn(io, s, "Iki_Kati", "[5]");
  ASSERT_TRUE(other.ok) << other.error;
  EXPECT_EQ(std::get<double>(other.value), 10.0);
}

TEST(Sandbox, LoadErrorsAndDispose) {
  asio::io_context io;
  CellFunctionSandbox s(io);
  const auto bad = loadIn(io, s, "import telvo\n\nraise ValueError('olmaz')\n");
  ASSERT_TRUE(bad.error);
  // A load error gives the exception type, its message and the script line.
  EXPECT_EQ(*bad.error, "ValueError: olmaz (satır 3)");
  // After dispose the sandbox no longer has code, so calls fail with kSandboxNotLoaded instead of
  // restarting it.
  s.dispose();
  const auto after = callIn(io, s, "Iki_Kati", "[1]");
  EXPECT_FALSE(after.ok);
  EXPECT_EQ(after.error, texts::kSandboxNotLoaded);
}

struct AnswerCase {
  const char* name;
  const char* json;
  bool ok;
  const char* error;
};

// Answers carry the value under deger or the message under hata. A missing deger counts as none, a
// list is refused, and text that is not a JSON object is unreadable.
const AnswerCase kAnswers[] = {
    {"number", R"({"deger": 2.5})", true, ""},
    {"none", R"({"deger": null})", true, ""},
    {"absent", R"({})", true, ""},
    {"text", R"({"deger": "a"})", true, ""},
    {"logical", R"({"deger": true})", true, ""},
    {"error", R"({"hata": "x"})", false, "x"},
    {"list", R"({"deger": [1]})", false, "Desteklenmeyen dönüş değeri"},
    {"broken", R"({"deger": )", false, "Python yanıtı okunamadı"},
    {"not_object", R"([1])", false, "Python yanıtı okunamadı"},
};

TEST(Sandbox, AnswersAreReadStrictly) {
  for (const auto& c : kAnswers) {
    const auto r = readCallAnswer(c.json);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
    // None of these parsed answers is transient.
    EXPECT_FALSE(r.transient) << c.name;
  }
  EXPECT_EQ(std::get<double>(readCallAnswer(R"({"deger": 2.5})").value), 2.5);
  // null maps to the empty variant.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(readCallAnswer(R"({"deger": null})").value));
}

TEST(Sandbox, UpperNamesFollowTurkishRules) {
  EXPECT_EQ(upperName("Iki_Kati"), "IK\xC4\xB0_KAT\xC4\xB0");
  // The dotless ı maps to plain I.
  EXPECT_EQ(upperName("çığöşü"), "ÇIĞÖŞÜ");
  // Digits and dots pass through unchanged.
  EXPECT_EQ(upperName("kdv2.x"), "KDV2.X");
}

}  // namespace
}  // namespace telvo::python
