# The inventory check of threaded steady states groups runs by the replaced
# parameters that the element budgets read: every parameter found unread
# must leave the budgets' bits unchanged, in every variant.

test_that("the budgets read no parameter outside the ones found", {
  cases <- list(list(microalgae = FALSE, bottom_water = "prescribed"),
                list(microalgae = FALSE, bottom_water = "dynamic"),
                list(microalgae = TRUE, bottom_water = "prescribed"))
  for (case in cases) {
    st <- do.call(duvrin_steady, case)
    variant <- st$variant
    y <- matrix(st$y, nrow = 1, dimnames = list(NULL, names(st$y)))
    derivative <- matrix(st$derivative, nrow = 1,
                         dimnames = list(NULL, names(st$y)))
    scalars <- DUVRIN:::steady_scalars(st, DUVRIN:::scalar_output_names(
      variant))
    forcings <- DUVRIN:::forcing_table_at(st$forcings, st$time)
    read <- DUVRIN:::budget_parameter_reads(variant, st$parameters, forcings,
                                            y, derivative, scalars)
    expect_true(all(c("fdetnc", "nh3adsorp", "porosity") %in% read))
    expect_false(any(grepl("^diff", read)))
    unread <- st$parameters
    for (name in setdiff(names(unread), read)) unread[[name]] <- NA_real_
    expect_identical(
      DUVRIN:::element_budgets(variant, unread, forcings, y, derivative,
                               scalars),
      DUVRIN:::element_budgets(variant, st$parameters, forcings, y,
                               derivative, scalars),
      label = DUVRIN:::variant_label(variant))
  }
})
