#include "convert/output_path.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <string>
#include <system_error>

namespace vantorm {
namespace {

bool EqualNoCase(const std::string& a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::filesystem::path WithoutTrailingSeparators(const std::filesystem::path& p) {
    std::string text = p.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

bool SameDirectory(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error) && !error) return true;
    return WithoutTrailingSeparators(std::filesystem::absolute(a, error)) ==
           WithoutTrailingSeparators(std::filesystem::absolute(b, error));
}

std::filesystem::path MakeOutputPath(const std::filesystem::path& input, OutputType type,
                                     const std::filesystem::path& outputFolder) {
    const std::string extension(OutputExtension(type));
    const std::string name = input.filename().string();
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string inputExtension = dot == std::string::npos ? std::string() : name.substr(dot);
    const std::filesystem::path directory = input.parent_path();

    if (!outputFolder.empty() && !SameDirectory(outputFolder, directory))
        return outputFolder / (stem + extension);
    if (EqualNoCase(inputExtension, extension)) return std::filesystem::path(input.string() + extension);
    return directory / (stem + extension);
}

std::unique_ptr<ConvertItem> MakeEntry(const ConvertItem& defaults, const std::filesystem::path& input,
                                       OutputType type, const GeneralSettings& general) {
    std::unique_ptr<ConvertItem> item(new (std::nothrow) ConvertItem(defaults));
    if (!item) return nullptr;
    item->outputType = type;
    item->status = ItemStatus::Idle;
    item->inputPath = input;
    item->outputPath = MakeOutputPath(input, type, general.outputFolder);
    return item;
}

}  // namespace vantorm
