#include "mapping/QivFit.h"

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>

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

// Floating-point flags raised within its life are forgotten: the clip test
// looks at colours the render has mapped already, or that no render maps,
// and must not make an operation that watches the flags fail.
class FlagsHeld {
  public:
    FlagsHeld() { std::feholdexcept(&saved_); }
    ~FlagsHeld() { std::fesetenv(&saved_); }
    FlagsHeld(const FlagsHeld&) = delete;
    FlagsHeld& operator=(const FlagsHeld&) = delete;

  private:
    std::fenv_t saved_;
};

// A positive gamma unshapes a value f as 255 (f/255)^(1/g), rising with f,
// so a channel clips past two fixed spline values. A negative one turns the
// unshaping round: values from the floor up to above unshape beyond 255,
// and nothing unshapes below 0.
bool ChannelClips(long double f, long double gamma, long double above, long double below) {
    if (gamma > 0.0L) {
        return f >= above || f < below;
    }
    return f >= 0.001L && f <= above;
}

// From a quick value known to within radius: 1 clipped, 0 not, -1 when
// only the long-double value can tell. Beside the radius, room for the
// limits' own rounding to double.
int DecideChannel(double f, double radius, long double gamma, long double above,
                  long double below) {
    if (!(gamma > 0.0L) || !std::isfinite(f)) {
        return -1;
    }
    const double slack = radius + 1e-12 * (1.0 + std::fabs(f));
    if (f - slack >= above || f + slack < below) {
        return 1;
    }
    if (f + slack < above && f - slack >= below) {
        return 0;
    }
    return -1;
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
    {
        // An extreme gamma sends a limit to infinity or zero, which is
        // where the unshaping puts it too.
        const FlagsHeld held;
        for (std::size_t c = 0; c < 3; ++c) {
            fit->clipAbove_[c] = 255.0L * std::pow(255.5L / 255.0L, gammas[c]);
            fit->clipBelow_[c] = -255.0L * std::pow(0.5L / 255.0L, gammas[c]);
        }
    }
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

bool QivFit::Clips(const QivRGB& rgb) const {
    std::uint8_t clipped = 0;
    ClipsMany(&rgb, 1, &clipped);
    return clipped != 0;
}

void QivFit::ClipsMany(const QivRGB* colors, std::size_t count, std::uint8_t* clipped) const {
    const QivFastSplines& fast = Fast();
    // The quick sums decide nearly every colour; the few whose value lies
    // within the sums' error of a limit are evaluated the long way.
    constexpr std::size_t kGroup = 64;
    double values[kGroup][3];
    for (std::size_t first = 0; first < count; first += kGroup) {
        const std::size_t n = std::min(kGroup, count - first);
        if (!fast.AllExact()) {
            fast.ManyValues(colors + first, n, values);
        }
        for (std::size_t k = 0; k < n; ++k) {
            int decided = fast.AllExact() ? -1 : 0;
            for (std::size_t c = 0; c < 3 && decided == 0; ++c) {
                decided = DecideChannel(values[k][c], fast.Bounds()[c], gammas_[c], clipAbove_[c],
                                        clipBelow_[c]);
            }
            if (decided < 0) {
                const QivRGB& rgb = colors[first + k];
                const FlagsHeld held;
                long double exact[3];
                splines_.Evaluate(QivColorCoordinate(rgb[0]), QivColorCoordinate(rgb[1]),
                                  QivColorCoordinate(rgb[2]), exact);
                decided = 0;
                for (std::size_t c = 0; c < 3; ++c) {
                    decided = decided != 0 || ChannelClips(exact[c], gammas_[c], clipAbove_[c],
                                                           clipBelow_[c])
                                  ? 1
                                  : 0;
                }
            }
            clipped[first + k] = static_cast<std::uint8_t>(decided);
        }
    }
}
