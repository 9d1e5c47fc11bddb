#include "mapping/QivFit.h"

#include <array>

#include "base/QivProgressCallbacks.h"
#include "mapping/QivFitCheck.h"

namespace {

std::string ColorText(const QivRGB& rgb) {
    return std::to_string(rgb[0]) + " " + std::to_string(rgb[1]) + " " + std::to_string(rgb[2]);
}

// Two equal sources make the kernel matrix singular; naming them tells the
// user which pick to redo.
void RefuseEqualSources(const std::vector<QivControlColor>& controls,
                        const std::vector<std::int32_t>& rows) {
    const auto same = QivFirstEqualSources(controls);
    if (same[0] >= 0) {
        const auto first = static_cast<std::size_t>(same[0]);
        throw QivFitError(QivFitError::Kind::EqualSources,
                          {rows[first], rows[static_cast<std::size_t>(same[1])]},
                          controls[first].source);
    }
}

std::array<std::int64_t, 3> Difference(const QivRGB& a, const QivRGB& b) {
    return {std::int64_t{a[0]} - b[0], std::int64_t{a[1]} - b[1], std::int64_t{a[2]} - b[2]};
}

// The affine part of the fit needs sources that span the colour cube: on one
// plane (or one line) the system is singular however many colours there
// are, though rounding may hide it and give wild weights. Exact in integers.
void RefuseFlatSources(const std::vector<QivControlColor>& controls) {
    if (!controls.empty()) {
        const QivRGB& origin = controls[0].source;
        for (std::size_t i = 1; i < controls.size(); ++i) {
            const auto u = Difference(controls[i].source, origin);
            for (std::size_t j = i + 1; j < controls.size(); ++j) {
                const auto v = Difference(controls[j].source, origin);
                const std::array<std::int64_t, 3> normal{u[1] * v[2] - u[2] * v[1],
                                                         u[2] * v[0] - u[0] * v[2],
                                                         u[0] * v[1] - u[1] * v[0]};
                if (normal == std::array<std::int64_t, 3>{0, 0, 0}) {
                    continue;
                }
                // Sources origin, i and j make a plane: one more off it will do.
                for (const QivControlColor& control : controls) {
                    const auto w = Difference(control.source, origin);
                    if (normal[0] * w[0] + normal[1] * w[1] + normal[2] * w[2] != 0) {
                        return;
                    }
                }
                break;
            }
        }
    }
    throw QivFitError(QivFitError::Kind::FlatSources, {});
}

}  // namespace

QivFitError::QivFitError(Kind kind, std::vector<std::int32_t> rows, QivRGB source)
    : QivError("Fit/" + std::string(kind == Kind::EqualSources  ? "Equal sources"
                                    : kind == Kind::FlatSources ? "Flat sources"
                                                                : "Singular")),
      kind_(kind),
      rows_(std::move(rows)),
      source_(source) {}

std::string QivFitError::Reason(const std::string& rowWord) const {
    switch (kind_) {
        case Kind::EqualSources:
            return "two sources are equal (" + rowWord + " " + std::to_string(rows_.at(0)) +
                   " and " + std::to_string(rows_.at(1)) + ", " + ColorText(source_) + ")";
        case Kind::FlatSources:
            return "the source colours all lie on one plane or one line, and at least four "
                   "source colours not on one plane are needed";
        case Kind::Singular:
            break;
    }
    return "their system of equations cannot be solved";
}

std::shared_ptr<const QivFit> QivFit::Make(std::vector<QivControlColor> controls,
                                           const QivGammas& gammas, std::vector<std::int32_t> rows,
                                           const Options& options) {
    if (rows.empty()) {
        for (std::size_t i = 0; i < controls.size(); ++i) {
            rows.push_back(static_cast<std::int32_t>(i) + 1);
        }
    }
    for (const long double gamma : gammas) {
        QivCheckDivisor(gamma);
    }
    RefuseEqualSources(controls, rows);
    RefuseFlatSources(controls);
    std::shared_ptr<QivFit> fit(new QivFit());
    // The spline fit turns every exception into a failure: a stop asked for
    // during it is told apart by the flag.
    bool stopped = false;
    const auto report = [&](double fraction) {
        if (options.progress) {
            options.progress(fraction);
        }
        if (options.poll) {
            try {
                options.poll();
            } catch (...) {
                stopped = true;
                throw;
            }
        }
    };
    if (options.poll) {
        options.poll();
    }
    const bool fitted = fit->splines_.Fit(controls, gammas, report);
    if (stopped) {
        // What the poll threw is gone with the fit's own catch: a stop is
        // the only thing a poll throws.
        throw QivCancelled();
    }
    if (!fitted) {
        throw QivFitError(QivFitError::Kind::Singular, {});
    }
    fit->gammas_ = gammas;
    fit->controls_ = std::move(controls);
    fit->rows_ = std::move(rows);
    return fit;
}

std::shared_ptr<const QivFit> QivFit::Make(const QivPoints& points, const QivGammas& gammas,
                                           const Options& options) {
    QivUsableColors usable = QivUsableControls(points);
    std::vector<std::int32_t> rows = usable.Rows();
    return Make(std::move(usable.controls), gammas, std::move(rows), options);
}

const QivFastSplines& QivFit::Fast() const {
    std::call_once(fastMade_, [this] { fast_.emplace(splines_, gammas_); });
    return *fast_;
}

QivRGB QivFit::Map(const QivRGB& rgb) const {
    QivFloatScope scope;
    const QivRGB mapped = splines_.Map(rgb, gammas_);
    scope.Check();
    return mapped;
}
