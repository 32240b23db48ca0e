"""The HTTP side: the FastAPI application (app.create_app), its dependencies
(deps), and one router per resource under routers/."""
