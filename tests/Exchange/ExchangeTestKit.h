#pragma once
// Helpers of the import tests: text files in a temporary folder and a sink
// that keeps the records the reader hands over.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "API/Exchange/ImportReader.h"
#include "API/JobPersist/JobPersistObjects.h"

namespace exchangekit {

inline std::filesystem::path WriteText(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

class VectorSink : public exchange::IImportSink {
public:
    bool Put(const CJobPersistObject& record) override {
        std::unique_ptr<CJobPersistObject> copy(CreateJobPersistObject(record.GetObjectType(), record.Id));
        copy->Assign(record);
        records.push_back(std::move(copy));
        return true;
    }
    std::string Reason() const override { return {}; }

    template <class T>
    const T& At(size_t i) const {
        return dynamic_cast<const T&>(*records.at(i));
    }
    std::vector<std::unique_ptr<CJobPersistObject>> records;
};

}  // namespace exchangekit
