#pragma once

#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Variant.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QSqlError;
class QSqlQuery;
class QSqlRecord;

namespace zel {

// The database connection of the general data module, given by a URL of the
// kinds the application server takes: "sqlite:PATH" (the file must exist; it
// is opened read-only) or "postgresql://USER[:PASSWORD]@HOST[:PORT]/DATABASE".
class TADOConnection {
public:
    explicit TADOConnection(const QString& name);
    ~TADOConnection();
    TADOConnection(const TADOConnection&) = delete;
    TADOConnection& operator=(const TADOConnection&) = delete;

    const QString& Name() const { return name_; }
    QString ConnectionString;

    bool Connected() const;
    // Raises EDatabaseError naming the database when it cannot be opened.
    void Open();
    void Close();
    QSqlDatabase Database() const;

private:
    QString name_;
    QString qtName_; // Qt's name of the connection, unique per object
};

// The database as the queries name it: the connection's database.
class TIBDatabase {
public:
    explicit TIBDatabase(const QString& name, TADOConnection* connection) : name_(name), connection_(connection) {}
    const QString& Name() const { return name_; }
    TADOConnection* Connection() const { return connection_; }
    QString DatabaseName() const { return connection_->ConnectionString; }
    bool Connected() const { return connection_->Connected(); }

private:
    QString name_;
    TADOConnection* connection_;
};

// The data module's transaction component: it names the database. The host
// only reads, so its queries run without a transaction.
class TIBTransaction {
public:
    explicit TIBTransaction(const QString& name, TIBDatabase* database) : name_(name), database_(database) {}
    const QString& Name() const { return name_; }
    TIBDatabase* DefaultDatabase() const { return database_; }

private:
    QString name_;
    TIBDatabase* database_;
};

// The host's general data module: one connection, its database and a
// transaction, shared by every screen's direct queries.
class TdtmDBGeral {
public:
    TdtmDBGeral();
    TdtmDBGeral(const TdtmDBGeral&) = delete;
    TdtmDBGeral& operator=(const TdtmDBGeral&) = delete;
    TADOConnection adcGeral{QStringLiteral("adcGeral")};
    TIBDatabase dtbGeral{QStringLiteral("dtbGeral"), &adcGeral};
    TIBTransaction ibtGeral{QStringLiteral("ibtGeral"), &dtbGeral};
};

// The application's data module; the shell creates it (CreateDtmDBGeral) with
// the database URL of its command line.
extern TdtmDBGeral* dtmDBGeral;
TdtmDBGeral* CreateDtmDBGeral(const QString& url);
void FreeDtmDBGeral();

// A parameter of a query, named in its text as ":NAME".
class TParam {
public:
    explicit TParam(const QString& name) : name_(name) {}
    const QString& Name() const { return name_; }
    const Variant& Value() const { return value_; }
    void setValue(const Variant& v) { value_ = v; }
    QString AsString() const { return value_.isNull() ? QString() : value_.toString(); }
    void setAsString(const QString& v) { value_ = Variant(v); }
    void setAsDateTime(const TDateTime& v) { value_ = Variant(v); }
    void setAsInteger(std::int64_t v) { value_ = Variant(v); }
    void Clear() { value_ = Variant(); }

private:
    QString name_;
    Variant value_;
};

// A direct query on the general data module. The SQL text is kept as lines;
// its ":NAME" parameters are set with ParamByName. Open runs the query and
// loads every row into the inner client dataset Query(), which a TDataSource
// shows like any dataset; the fields declared with AddField (size, display
// label, required) are its persistent fields, matched to the result's
// columns by name regardless of case. A query with no declared fields takes
// its fields from the first result it opens.
class TADOIBQuery {
public:
    explicit TADOIBQuery(const QString& name = {}, TdtmDBGeral* dataModule = nullptr);
    ~TADOIBQuery();
    TADOIBQuery(const TADOIBQuery&) = delete;
    TADOIBQuery& operator=(const TADOIBQuery&) = delete;

    const QString& Name() const { return name_; }

    TADOConnection* Connection = nullptr;
    TIBDatabase* Database = nullptr;
    TIBTransaction* Transaction = nullptr;
    // The data source the component names for its look-ups (not owned).
    TDataSource* DataSource = nullptr;

    QStringList SQL;

    TField* AddField(const QString& fieldName, TFieldType type, int size = 0, const QString& displayLabel = {},
                     bool required = false);

    // The parameters of the current SQL text, in order of appearance.
    std::vector<TParam*> Params();
    // Raises EDatabaseError when the text has no such parameter.
    TParam& ParamByName(const QString& name);

    void Open();
    void Close();
    bool Active() const { return query_.Active(); }
    void setActive(bool a) { a ? Open() : Close(); }
    bool IsEmpty() const { return query_.IsEmpty(); }
    bool Eof() const { return query_.Eof(); }
    void First() { query_.First(); }
    void Next() { query_.Next(); }
    int RecordCount() const { return query_.RecordCount(); }

    TClientDataSet* Query() { return &query_; }
    // The query whose inner dataset this is; nullptr for any other dataset.
    static TADOIBQuery* OwnerOf(const TDataSet* dataSet);
    TField* FieldByName(const QString& name) const { return query_.FieldByName(name); }

private:
    using Row = std::vector<Variant>;
    // Where each field's value is in the result, and its kind.
    struct ResultColumns {
        std::vector<int> index;
        std::vector<TFieldType> types;
    };

    void syncParams();
    QSqlQuery execute() const;
    static ResultColumns allColumns(const QSqlRecord& rec);
    ResultColumns fieldColumns(const QSqlRecord& rec) const;
    std::vector<Row> readRows(QSqlQuery& q, const ResultColumns& columns) const;
    void addResultFields(const QSqlRecord& rec, const ResultColumns& columns, const std::vector<Row>& rows);
    [[noreturn]] void sqlFailure(const QSqlError& error) const;

    QString name_;
    TClientDataSet query_;
    std::vector<std::unique_ptr<TParam>> params_;
    QString paramsOf_; // the SQL text the parameters were taken from
};

} // namespace zel
